// One file of the files panel: its head with the actions, and its content by
// kind. HTML shows in a frame with every sandbox restriction and no referrer:
// the preview comes from the page's own origin, which carries the session.
import { useQuery } from "@tanstack/react-query";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { fileTextQuery, previewAddress, previewPath } from "../../api";
import { inApp } from "../../bridge/native";
import { Button, ErrorPanel, useEscape } from "../../kit";
import { colourCode, extension, previewKind } from "../../lib/preview";
import { sizeText } from "../../lib/time";
import { ReplyText } from "../../widgets/reply";
import { baseName, cutText, type Entry } from "./rules";

export const OPENABLE = new Set(
  "doc docx xls xlsx ppt pptx csv txt md rtf odt ods odp pdf png jpg jpeg gif webp bmp mp3 m4a wav mp4 mov zip".split(
    " ",
  ),
);

export const HTML_NOTE =
  "这里只看排版：页面里的脚本不运行，引用的外部图片、样式也可能不加载。图表空着或者样子不对，存到电脑用浏览器打开。";

export interface ViewerActions {
  save: () => void;
  open: () => void;
  back: () => void;
}

export const saveLabel = inApp ? "存到电脑…" : "存到电脑";

function Code({ ext, text }: { ext: string; text: string }) {
  const spans = colourCode(ext, text);
  if (!spans) return <pre className="files-code">{text}</pre>;
  const out: ReactNode[] = [];
  let at = 0;
  spans.forEach((s, i) => {
    if (s.start > at) out.push(text.slice(at, s.start));
    out.push(
      <span key={i} className={`code-${s.kind}`}>
        {text.slice(s.start, s.end)}
      </span>,
    );
    at = s.end;
  });
  out.push(text.slice(at));
  return <pre className="files-code">{out}</pre>;
}

function TextContent({
  folder,
  entry,
  url,
  markdown,
}: {
  folder: string | null;
  entry: Entry;
  url: string;
  markdown: boolean;
}) {
  const read = useQuery(fileTextQuery(folder, entry.path, url));
  if (read.isError)
    return <ErrorPanel title="这份文件没读出来" error={read.error} onRetry={() => void read.refetch()} />;
  if (read.data === undefined) return <p className="c-muted">正在取…</p>;
  const { text, cut } = cutText(read.data);
  return (
    <>
      {cut && <p className="files-note c-warn">太长了，这里只放前 256 KB。全文点右上角「{saveLabel}」。</p>}
      {markdown ? <ReplyText text={text} /> : <Code ext={extension(entry.name ?? entry.path)} text={text} />}
    </>
  );
}

function Other({ actions }: { actions: ViewerActions }) {
  return (
    <div className="files-other">
      <p className="board-title">这种文件在这里看不了</p>
      {inApp ? (
        <>
          <p className="c-muted">存到电脑上，用你自己的程序打开。</p>
          <Button onClick={actions.save}>{saveLabel}</Button>
        </>
      ) : (
        <>
          <p className="c-muted">用系统打开。</p>
          <Button onClick={actions.open}>打开</Button>
        </>
      )}
    </div>
  );
}

export function Viewer({
  folder,
  entry,
  error,
  actions,
}: {
  folder: string | null;
  entry: Entry;
  error: string | null;
  actions: ViewerActions;
}) {
  const name = entry.name ?? baseName(entry.path);
  const size = entry.size ?? 0;
  const ext = extension(name);
  const html = ext === "html" || ext === "htm";
  const [source, setSource] = useState(false);
  const [broken, setBroken] = useState(false);
  const back = useRef<HTMLButtonElement>(null);
  useEffect(() => back.current?.focus(), []);
  // Escape goes back to the list before it closes anything else.
  useEscape(actions.back);
  const version = `?v=${entry.modifiedAt ?? 0}-${size}`;
  const url = previewAddress(entry.path, folder) + version;
  // Frames may show only the page's own origin, where the program serves /api too.
  const framed = `/api${previewPath(entry.path, folder)}${version}`;
  const kind = broken ? "other" : previewKind(name, size);
  const openable = inApp ? OPENABLE.has(ext) : true;

  let content: ReactNode;
  if (html && !source && size <= 2_000_000)
    content = (
      <>
        <p className="files-note c-muted">{HTML_NOTE}</p>
        <iframe className="files-frame" title={name} src={framed} sandbox="" referrerPolicy="no-referrer" />
      </>
    );
  else if (kind === "image")
    content = <img className="files-image" src={url} alt={name} onError={() => setBroken(true)} />;
  else if (kind === "pdf") content = <iframe className="files-frame" title={name} src={framed} />;
  else if (kind === "markdown") content = <TextContent folder={folder} entry={entry} url={url} markdown />;
  else if (kind === "other")
    content =
      inApp && OPENABLE.has(ext) ? (
        <div className="files-other">
          <p className="board-title">这种文件在这里看不了</p>
          <p className="c-muted">用这台电脑上的程序打开（Word、Excel 这类）。</p>
          <Button onClick={actions.open}>打开</Button>
        </div>
      ) : (
        <Other actions={actions} />
      );
  else content = <TextContent folder={folder} entry={entry} url={url} markdown={false} />;

  return (
    <section className="files-viewer" aria-label={name}>
      <header className="files-viewer-head">
        <button ref={back} type="button" className="link-btn" onClick={actions.back}>
          ‹ 文件
        </button>
        <span className="files-viewer-name" title={entry.path}>
          {name}
        </span>
        <span className={error ? "c-danger" : "c-muted"}>{error ?? sizeText(size)}</span>
        <span className="files-viewer-links">
          {html && (
            <button type="button" className="link-btn" onClick={() => setSource((s) => !s)}>
              {source ? "看页面" : "看源码"}
            </button>
          )}
          <button type="button" className="link-btn" onClick={actions.save}>
            {saveLabel}
          </button>
          {openable && (
            <button type="button" className="link-btn" onClick={actions.open}>
              {inApp ? "打开" : "用系统打开"}
            </button>
          )}
        </span>
      </header>
      <div className="files-viewer-body">{content}</div>
    </section>
  );
}
