import type { CSSProperties } from "react";

export function LiveDot() {
  return <span className="dot live" role="img" aria-label="在干活" />;
}

export function BreathDot({ color }: { color: string }) {
  return <span className="dot breath" aria-hidden="true" style={{ "--dot": color } as CSSProperties} />;
}

export function ThinkingDots({ color = "var(--accent)" }: { color?: string }) {
  return (
    <span className="thinking" aria-hidden="true" style={{ "--dot": color } as CSSProperties}>
      <i />
      <i />
      <i />
    </span>
  );
}

export function Hairline({ vertical, edge }: { vertical?: boolean; edge?: boolean }) {
  return (
    <span className={["hairline", vertical ? "v" : "h", edge && "edge"].filter(Boolean).join(" ")} aria-hidden="true" />
  );
}
