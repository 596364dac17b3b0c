// The place "邮箱": a mail client over the mail store on this computer. The
// side column picks a view (all inboxes, starred, flagged, the assistant's
// sorting, or one account's folder or drafts), the list shows its messages,
// and the right pane reads one message or writes a draft.
import { useEffect, useState } from "react";
import { Button } from "../../kit";
import { MessagePane } from "./MessagePane";
import { MailComposer } from "./MailComposer";
import { MailList } from "./MailList";
import { MailSide } from "./MailSide";
import { AccountDialog, ConnectDialog } from "./ConnectDialog";
import { OverviewAssistant } from "./OverviewAssistant";
import { isMailError } from "./source";
import { newDraft } from "./texts";
import type { MailAccount } from "./types";
import { useMailBoard, useMailData } from "./useMail";
import "./mail.css";

const CONNECT_FLAG = "tovix.mailConnect";

export function MailPage() {
  const { source, board } = useMailBoard();
  const data = useMailData(source, board);
  const [connect, setConnect] = useState(false);
  const [settingsOf, setSettingsOf] = useState<MailAccount | null>(null);
  const accounts = data.status.data?.accounts ?? [];

  useEffect(() => {
    if (sessionStorage.getItem(CONNECT_FLAG) === "1") {
      sessionStorage.removeItem(CONNECT_FLAG);
      setConnect(true);
    }
  }, []);

  const compose = () => {
    const s = board.snapshot();
    const current = s.view.kind === "folder" || s.view.kind === "drafts" ? s.view.account : null;
    const draft = newDraft(accounts, current);
    if (draft) board.set({ draft });
    else setConnect(true);
  };

  const unavailable = isMailError(data.status.error) && data.status.error.code === "unavailable";
  return (
    <div className="mail-page">
      <MailSide
        data={data}
        board={board}
        onCompose={compose}
        onConnect={() => setConnect(true)}
        onSettings={setSettingsOf}
      />
      <MailList data={data} board={board} />
      <section className="mail-pane" aria-label="读信">
        <div className="page-band drag" />
        {unavailable ? (
          <p className="mail-empty c-muted">{data.status.error?.message}</p>
        ) : data.state.draft ? (
          <MailComposer key={data.state.draft.id ?? "new"} source={source} board={board} accounts={accounts} />
        ) : data.status.isSuccess && accounts.length === 0 ? (
          <div className="mail-empty">
            <p className="c-muted">还没有接邮箱。接上以后，信只同步到这台电脑上。</p>
            <Button kind="primary" onClick={() => setConnect(true)}>
              连接第一个邮箱
            </Button>
          </div>
        ) : data.state.selected === null ? (
          <>
            <p className="mail-empty c-muted">挑一封信，在这里看。</p>
            <OverviewAssistant />
          </>
        ) : (
          <MessagePane data={data} source={source} board={board} />
        )}
      </section>
      {connect && <ConnectDialog onClose={() => setConnect(false)} source={source} />}
      {settingsOf && <AccountDialog account={settingsOf} source={source} onClose={() => setSettingsOf(null)} />}
    </div>
  );
}
