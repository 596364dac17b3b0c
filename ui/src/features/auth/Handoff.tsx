// The QR block of the start step.
import { useEffect, useRef, useState } from "react";
import { handoffPoll, handoffStart, type Json } from "../../api";
import { runHandoff, type HandoffView } from "./handoff";
import { call } from "../../widgets/auth/forms";

export function HandoffBlock({ onApproved }: { onApproved: (reply: Json) => void }) {
  const [view, setView] = useState<HandoffView>({ kind: "starting" });
  const [round, setRound] = useState(0);
  const approved = useRef(onApproved);
  approved.current = onApproved;
  // Each round ("刷新二维码") is a new hand-off.
  useEffect(
    () =>
      runHandoff({
        start: () => call(handoffStart, undefined),
        poll: (h) => call(handoffPoll, h),
        onView: setView,
        onApproved: (reply) => approved.current(reply),
      }),
    [round],
  );
  const status =
    view.kind === "expired"
      ? "二维码过期了"
      : view.kind === "failed"
        ? view.text
        : view.kind === "approved"
          ? "登录好了，正在进入…"
          : null;
  return (
    <section className="handoff" aria-label="扫码登录">
      {view.kind === "showing" && (
        <img className="handoff-qr" src={view.qr} width={104} height={104} alt="登录二维码" />
      )}
      <div className="handoff-text">
        <p className="handoff-title">用手机上的 Tovix 扫码登录</p>
        <p className="c-muted">用 iPhone 的相机扫这个码，在 Tovix 里点确认。</p>
        {view.kind === "showing" && <p className="c-muted">{view.minutes} 分钟内有效。</p>}
        <p className="c-muted">扫了没反应，先把手机上的 Tovix 更新到最新版。</p>
        {status && (
          <p className="handoff-status" role="status">
            {status}
          </p>
        )}
        {status && view.kind !== "approved" && (
          <button type="button" className="link ring" onClick={() => setRound((n) => n + 1)}>
            刷新二维码
          </button>
        )}
      </div>
    </section>
  );
}
