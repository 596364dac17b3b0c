import { useRef, type CSSProperties, type ReactNode } from "react";
import { useScrollFade } from "./scrollFade";

export interface PageProps {
  title?: ReactNode;
  subtitle?: ReactNode;
  width?: number;
  action?: ReactNode;
  children?: ReactNode;
}

export function Page({ title, subtitle, width = 768, action, children }: PageProps) {
  const ref = useRef<HTMLDivElement>(null);
  useScrollFade(ref);
  return (
    <div className="page scroll-fade" ref={ref} style={{ "--page-width": `${width}px` } as CSSProperties}>
      <div className="page-inner">
        {(title || action) && (
          <header className="page-head">
            <div>
              {title && <h1 className="f-title">{title}</h1>}
              {subtitle && <p className="f-sub c-muted">{subtitle}</p>}
            </div>
            {action}
          </header>
        )}
        {children}
      </div>
    </div>
  );
}

export function SectionHead({
  title,
  subtitle,
  trailing,
}: {
  title?: ReactNode;
  subtitle?: ReactNode;
  trailing?: ReactNode;
}) {
  return (
    <div className="section-head">
      <div>
        {title && <h2 className="f-body section-title">{title}</h2>}
        {subtitle && <p className="f-caption c-subtle">{subtitle}</p>}
      </div>
      {trailing}
    </div>
  );
}

export function Section({
  title,
  subtitle,
  trailing,
  top = 28,
  children,
}: {
  title?: ReactNode;
  subtitle?: ReactNode;
  trailing?: ReactNode;
  top?: number;
  children?: ReactNode;
}) {
  return (
    <section className="section" style={{ marginTop: top }}>
      {(title || subtitle || trailing) && <SectionHead title={title} subtitle={subtitle} trailing={trailing} />}
      {children}
    </section>
  );
}

export function RowTitle({
  title,
  subtitle,
  subtitleColor,
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  subtitleColor?: string;
}) {
  return (
    <div className="row-title">
      <div className="f-row one-line">{title}</div>
      {subtitle && (
        <div className="f-caption c-subtle one-line" style={subtitleColor ? { color: subtitleColor } : undefined}>
          {subtitle}
        </div>
      )}
    </div>
  );
}

export function RowMark({ fill, children }: { fill?: string; children?: ReactNode }) {
  return (
    <span className="row-mark" style={fill ? { background: fill } : undefined}>
      {children}
    </span>
  );
}
