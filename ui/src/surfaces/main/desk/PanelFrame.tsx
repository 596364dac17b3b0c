import type { ReactNode } from "react";
import { IconButton } from "../../../kit";

// The frame of every right panel.
export function PanelFrame({
  name,
  subtitle,
  footer,
  children,
  onClose,
}: {
  name: string;
  subtitle?: string;
  footer?: string;
  children: ReactNode;
  onClose?: () => void;
}) {
  return (
    <section className="panel-frame" aria-label={name}>
      <header className="panel-head drag">
        <div className="panel-titles">
          <div className="panel-name">{name}</div>
          {subtitle && <div className="panel-sub c-muted">{subtitle}</div>}
        </div>
        {onClose && <IconButton icon="xmark" label="收起" onClick={onClose} />}
      </header>
      <div className="panel-body">{children}</div>
      {footer && <footer className="panel-foot c-muted">{footer}</footer>}
    </section>
  );
}
