import type { CSSProperties, ReactNode } from "react";
import { Button } from "./Button";
import { errorMessage } from "../stores/toasts";

export interface NoticeProps {
  title: ReactNode;
  text?: ReactNode;
  tone?: string;
  boxed?: boolean;
  actionLabel?: string;
  onAction?: () => void;
}

export function NoticePanel({ title, text, tone, boxed = true, actionLabel, onAction }: NoticeProps) {
  const bare = !text && !(actionLabel && onAction);
  return (
    <div
      className={["notice", boxed ? "boxed" : "plain", bare && "bare"].filter(Boolean).join(" ")}
      style={tone ? ({ "--tone": tone } as CSSProperties) : undefined}
    >
      <div className={bare ? "notice-title f-caption c-muted" : "notice-title f-body"}>{title}</div>
      {text && <div className="notice-text f-sub c-muted">{text}</div>}
      {actionLabel && onAction && (
        <Button kind="secondary" small onClick={onAction}>
          {actionLabel}
        </Button>
      )}
    </div>
  );
}

export function ErrorPanel({
  title = "没读出来",
  error,
  onRetry,
}: {
  title?: string;
  error: unknown;
  onRetry?: () => void;
}) {
  return (
    <NoticePanel
      title={title}
      text={errorMessage(error)}
      tone="var(--danger)"
      actionLabel={onRetry ? "再试一次" : undefined}
      onAction={onRetry}
    />
  );
}
