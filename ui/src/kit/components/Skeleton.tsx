import type { CSSProperties } from "react";

export interface SkeletonBlockProps {
  width?: number | string;
  height?: number | string;
  radius?: number | string;
  delay?: number;
}

function px(v: number | string | undefined): string | undefined {
  return typeof v === "number" ? `${v}px` : v;
}

export function SkeletonBlock({ width = "100%", height = 12, radius = 6, delay = 0 }: SkeletonBlockProps) {
  return (
    <span
      className="skeleton"
      aria-hidden="true"
      style={
        { width: px(width), height: px(height), borderRadius: px(radius), "--delay": `${delay}s` } as CSSProperties
      }
    />
  );
}

const WIDTHS: readonly [string, string][] = [
  ["36%", "62%"],
  ["50%", "44%"],
  ["28%", "54%"],
  ["44%", "66%"],
  ["32%", "50%"],
];

export function SkeletonRows({ count = 3, mark = false }: { count?: number; mark?: boolean }) {
  return (
    <div className="skeleton-rows" role="status" aria-label="正在读">
      {Array.from({ length: count }, (_, i) => {
        const [a, b] = WIDTHS[i % WIDTHS.length];
        return (
          <div className="skeleton-row" key={i}>
            {mark && <SkeletonBlock width={28} height={28} radius={6} />}
            <div className="skeleton-bars">
              <SkeletonBlock width={a} height={11} radius={4} />
              <SkeletonBlock width={b} height={9} radius={4} />
            </div>
          </div>
        );
      })}
    </div>
  );
}

export function SkeletonCards({
  count = 3,
  height = 96,
  gap = 8,
  radius = 12,
}: {
  count?: number;
  height?: number;
  gap?: number;
  radius?: number;
}) {
  return (
    <div className="skeleton-cards" role="status" aria-label="正在读" style={{ display: "grid", gap }}>
      {Array.from({ length: count }, (_, i) => (
        <SkeletonBlock key={i} height={height} radius={radius} delay={Math.round(i * 9) / 100} />
      ))}
    </div>
  );
}
