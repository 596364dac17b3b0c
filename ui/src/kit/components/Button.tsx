import type { ButtonHTMLAttributes, CSSProperties, ReactNode, Ref } from "react";
import { Icon, type IconName } from "./Icon";

export type ButtonKind = "text" | "primary" | "secondary" | "link" | "danger" | (string & {});

export interface ButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type"> {
  kind?: ButtonKind;
  small?: boolean;
  full?: boolean;
  big?: boolean;
  children?: ReactNode;
  ref?: Ref<HTMLButtonElement>;
}

export function Button({ kind = "text", small, full, big, className, children, ...rest }: ButtonProps) {
  const cls = ["btn", "press", "ring", kind, small && "small", full && "full", big && "big", className]
    .filter(Boolean)
    .join(" ");
  return (
    <button {...rest} type="button" className={cls}>
      {children}
    </button>
  );
}

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type" | "children"> {
  icon: IconName;
  label: string;
  size?: number;
  iconSize?: number | string;
  fill?: boolean;
  on?: boolean;
  ref?: Ref<HTMLButtonElement>;
}

export function IconButton({
  icon,
  label,
  size,
  iconSize = "var(--icon)",
  fill,
  on,
  className,
  style,
  ...rest
}: IconButtonProps) {
  const cls = ["icon-btn", "press", "ring", fill && "fill", on && "on", className].filter(Boolean).join(" ");
  const boxStyle = size === undefined ? style : ({ ...style, "--box": `${size}px` } as CSSProperties);
  return (
    <button
      {...rest}
      type="button"
      className={cls}
      style={boxStyle}
      aria-label={label}
      title={label}
      aria-pressed={on === undefined ? undefined : on}
    >
      <Icon name={icon} size={iconSize} />
    </button>
  );
}
