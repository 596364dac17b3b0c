// Avatars, name colours and the product's marks.
import type { CSSProperties, ReactNode } from "react";

// A name → one of the six categorical colours: a 32-bit rolling hash of its
// UTF-8 bytes, modulo 6.
export function nameColourIndex(name: string): number {
  let h = 0;
  for (const byte of new TextEncoder().encode(name)) h = (h * 31 + byte) % 4294967296;
  return h % 6;
}

export function nameColour(name: string): string {
  return `var(--p${nameColourIndex(name)})`;
}

export function avatarLetter(name: string): string {
  const first = Array.from(name.trim())[0];
  return first ? first.toUpperCase() : "?";
}

export function Avatar({ name, size = 26, admin }: { name: string; size?: number; admin?: boolean }) {
  return (
    <span
      className="avatar"
      aria-hidden="true"
      data-tier={admin ? "admin" : undefined}
      style={{ width: size, height: size, fontSize: size <= 30 ? 11.5 : 17, background: nameColour(name) }}
    >
      {avatarLetter(name)}
    </span>
  );
}

// The product's mark: a round face with two eyes, one even-odd path.
const LOGO_PATH =
  "M590 170a420 420 0 1 0 0.01 0z" + // face
  "M480 474a48 86 0 1 0 0.01 0z" + // left eye
  "M700 474a48 86 0 1 0 0.01 0z"; // right eye

export function Logo({ size = 20, tile }: { size?: number; tile?: boolean }) {
  const mark = (s: number, labelled: boolean) => (
    <svg
      viewBox="140 140 900 900"
      width={s}
      height={s}
      fill="currentColor"
      role={labelled ? "img" : undefined}
      aria-label={labelled ? "Tovix" : undefined}
      aria-hidden={labelled ? undefined : true}
      className="logo"
    >
      <path fillRule="evenodd" d={LOGO_PATH} />
    </svg>
  );
  if (!tile) return mark(size, true);
  return (
    <span className="logo-tile" style={{ width: size, height: size, borderRadius: 0.2235 * size }}>
      {mark(0.756 * size, false)}
    </span>
  );
}

// The mascot's mark with the logo tile as its badge.
export function MascotLogo({ size = 40, mark }: { size?: number; mark: ReactNode }) {
  return (
    <span className="mascot-logo" style={{ width: size, height: size } as CSSProperties}>
      <span className="mascot-logo-badge">
        <Logo size={0.88 * size} tile />
      </span>
      <span className="mascot-logo-mark">{mark}</span>
    </span>
  );
}

export function WeChatMark({ size = 28 }: { size?: number }) {
  return (
    <span className="wechat-mark" aria-hidden="true" style={{ width: size, height: size, borderRadius: 0.28 * size }}>
      <svg viewBox="0 0 28 28" width={size} height={size} fill="#fff">
        <path d="M11.2 6.5c-4.3 0-7.7 2.9-7.7 6.4 0 2 1.1 3.8 2.9 5l-.7 2.2 2.6-1.3c.9.3 1.9.5 2.9.5h.6a5.6 5.6 0 0 1-.2-1.5c0-3.5 3.3-6.3 7.4-6.3h.6c-.7-2.9-3.9-5-7.8-5z" />
        <path d="M25 17.8c0-2.9-2.8-5.2-6.3-5.2s-6.3 2.3-6.3 5.2 2.8 5.2 6.3 5.2c.8 0 1.6-.1 2.3-.4l2.1 1.1-.6-1.8c1.5-1 2.5-2.5 2.5-4.1z" />
      </svg>
    </span>
  );
}
