// The open chat's sentences still in the outbox, below its messages: waiting
// for the network, or refused with 重发 and 不要了.
import { dropEntry, retryEntry, type OutboxEntry } from "./outbox";
import { flushNow } from "./useChatOutbox";

export function OutboxRows({ entries, owner }: { entries: readonly OutboxEntry[]; owner: string | null }) {
  return (
    <>
      {entries.map((e) => (
        <div key={e.id} className="msg-row">
          <div className={e.sent === undefined ? "msg you queued" : "msg you"}>
            <div className="msg-text">{e.text}</div>
            {e.failed !== undefined ? (
              <div className="msg-time c-danger">
                没发出去：{e.failed}{" "}
                <button
                  type="button"
                  className="link-btn"
                  onClick={() => {
                    retryEntry(e.id);
                    flushNow(owner);
                  }}
                >
                  重发
                </button>{" "}
                <button type="button" className="link-btn" onClick={() => dropEntry(e.id)}>
                  不要了
                </button>
              </div>
            ) : (
              e.sent === undefined && <div className="msg-time c-muted">等网络，来网自动发</div>
            )}
          </div>
        </div>
      ))}
    </>
  );
}
