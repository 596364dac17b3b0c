// Every piece of assistant text: Markdown with tables, task lists and maths,
// the file and image markers as cards and images from the folder's space,
// live-interface blocks handed to the block host, links that never navigate
// the page, and copying without the invisible characters the repairs add.
import { memo, useEffect, useRef, useState, type ClipboardEvent, type ReactNode } from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import rehypeKatex from "rehype-katex";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import { Check, Copy, FileText } from "lucide-react";
import { fileAddress, previewAddress } from "../../api";
import { inApp, invoke, openOutside } from "../../bridge/native";
import { openWebPage } from "../webpanel/store";
import { errorMessage, showToast } from "../../kit";
import { has_ui_fence, split_reply } from "../genui/core";
import { BlockHost } from "../genui/host";
import { useCurrentFolder } from "../../nav";
import { decodePath, expand_markers, FILE_SCHEME, fileName, workspacePath } from "./markers";
import { remarkBareLinks, repair_text, ZWSP } from "./repair";
import "katex/dist/katex.min.css";
import "./reply.css";

// What a chat message adds: where its blocks keep their state and actions.
export interface ReplyUi {
  chat: string | null;
  seq: number | null;
  uiState?: Readonly<Record<string, unknown>> | null;
  uiActions?: Readonly<Record<string, unknown>> | null;
  onAsk?: (text: string, values: Readonly<Record<string, unknown>>) => void;
  live: boolean;
}

export interface ReplyTextProps {
  text: string;
  small?: boolean;
  nested?: boolean;
  ui?: ReplyUi;
}

const KATEX = { strict: "ignore", maxSize: 20, trust: false, throwOnError: false } as const;
const COPIED_MS = 2500;
const SAVED_MS = 6000;

// Only these schemes become an address a click, middle-click or key could follow.
export function safeHref(url: string | undefined): string | undefined {
  if (!url) return undefined;
  if (/^https?:\/\//i.test(url) || /^mailto:/i.test(url)) return url;
  return undefined;
}

// A link is never followed by the page: in the main window of the program web
// addresses open in its web panel, elsewhere outside; mail always opens outside.
export function openLink(url: string): void {
  if (/^https?:\/\//i.test(url)) void openWebPage(url, onMainSurface()).catch(() => {});
  else if (/^mailto:/i.test(url)) void openOutside(url).catch(() => {});
}

const onMainSurface = () => !/^#(tray|pet)/.test(window.location.hash);

async function saveFile(path: string, folder: string | null): Promise<void> {
  let saved: unknown;
  try {
    saved = await invoke("file_save", { path, project: folder });
  } catch (e) {
    showToast(`没存下来：${errorMessage(e)}`);
    return;
  }
  if (typeof saved !== "string" || !saved) return; // cancelled
  showToast(`已存到 ${saved}`, {
    ms: SAVED_MS,
    action: {
      label: "打开所在文件夹",
      onClick: () => void invoke("file_reveal", { path: saved }).catch((e) => showToast(`没打开：${errorMessage(e)}`)),
    },
  });
}

function FileCard({ path, folder }: { path: string; folder: string | null }) {
  const name = fileName(path);
  return (
    <a
      className="md-file"
      href={fileAddress(path, folder)}
      download={name}
      onClick={(e) => {
        if (!inApp || !onMainSurface()) return;
        e.preventDefault();
        void saveFile(path, folder);
      }}
    >
      <FileText size={20} aria-hidden className="md-file-icon" />
      <span className="md-file-text">
        <span className="md-file-name">{name}</span>
        <span className="md-file-path c-muted">{path}</span>
      </span>
    </a>
  );
}

function CodeBlock({ language, code }: { language: string; code: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const copy = () => {
    void navigator.clipboard?.writeText(code).then(
      () => {
        setCopied(true);
        if (timer.current) clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), COPIED_MS);
      },
      () => showToast("没复制上"),
    );
  };
  return (
    <div className="md-code">
      <div className="md-code-head">
        <span>{language ? language.toUpperCase() : "CODE"}</span>
        <button type="button" className="md-code-copy" onClick={copy} aria-label={copied ? "已复制" : "复制"}>
          {copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}
          {copied ? "已复制" : "复制"}
        </button>
      </div>
      <pre tabIndex={0}>
        <code>{code}</code>
      </pre>
    </div>
  );
}

const textOf = (node: ReactNode): string =>
  typeof node === "string" || typeof node === "number"
    ? String(node)
    : Array.isArray(node)
      ? node.map(textOf).join("")
      : node && typeof node === "object" && "props" in node
        ? textOf((node.props as { children?: ReactNode }).children)
        : "";

function components(folder: string | null): Components {
  return {
    h1: ({ children }) => (
      <p className="md-h">
        <strong>{children}</strong>
      </p>
    ),
    h2: ({ children }) => (
      <p className="md-h">
        <strong>{children}</strong>
      </p>
    ),
    h3: ({ children }) => <p className="md-h">{children}</p>,
    h4: ({ children }) => <p className="md-h">{children}</p>,
    h5: ({ children }) => <p className="md-h">{children}</p>,
    h6: ({ children }) => <p className="md-h">{children}</p>,
    a: ({ href, children }) => {
      if (href?.startsWith(FILE_SCHEME)) {
        const path = decodePath(href.slice(FILE_SCHEME.length));
        if (path !== null && workspacePath(path)) return <FileCard path={path} folder={folder} />;
        return <span>{children}</span>;
      }
      const target = safeHref(href);
      return (
        <a
          href={target}
          rel="noopener noreferrer"
          onClick={(e) => {
            e.preventDefault();
            if (target) openLink(target);
          }}
        >
          {children}
        </a>
      );
    },
    img: ({ src, alt }) => {
      const path = typeof src === "string" && workspacePath(src) && !src.startsWith("//") ? decodePath(src) : null;
      if (path === null || !workspacePath(path)) return <span className="md-img-text">[图片：{alt || "未命名"}]</span>;
      return <img className="md-img" src={previewAddress(path, folder)} alt={alt ?? ""} loading="lazy" />;
    },
    input: ({ checked }) => (
      <input type="checkbox" checked={Boolean(checked)} readOnly disabled aria-label={checked ? "已完成" : "没完成"} />
    ),
    pre: ({ children }) => {
      const code = Array.isArray(children) ? children[0] : children;
      const props = (code && typeof code === "object" && "props" in code ? code.props : {}) as {
        className?: string;
        children?: ReactNode;
      };
      const language = /language-(\S+)/.exec(props.className ?? "")?.[1] ?? "";
      return <CodeBlock language={language} code={textOf(props.children).replace(/\n$/, "")} />;
    },
    code: ({ children, className }) => <code className={className}>{children}</code>,
    table: ({ children }) => (
      <div className="md-table">
        <table>{children}</table>
      </div>
    ),
    blockquote: ({ children }) => <blockquote className="md-quote">{children}</blockquote>,
    hr: () => <hr className="md-rule" />,
  };
}

// Copying a selection: the plain text and the HTML without the zero-width spaces.
export function copyWithoutZwsp(e: ClipboardEvent<HTMLElement>): void {
  const selection = window.getSelection();
  const text = selection?.toString() ?? "";
  if (!selection || !text.includes(ZWSP) || selection.rangeCount === 0) return;
  const box = document.createElement("div");
  for (let i = 0; i < selection.rangeCount; i++) box.appendChild(selection.getRangeAt(i).cloneContents());
  e.preventDefault();
  e.clipboardData.setData("text/plain", text.replaceAll(ZWSP, ""));
  e.clipboardData.setData("text/html", box.innerHTML.replaceAll(ZWSP, ""));
}

const keepAddress = (url: string) => url;

function Markdown({ text, folder }: { text: string; folder: string | null }) {
  return (
    <ReactMarkdown
      remarkPlugins={[remarkGfm, remarkMath, remarkBareLinks]}
      rehypePlugins={[[rehypeKatex, KATEX]]}
      skipHtml
      urlTransform={keepAddress}
      components={components(folder)}
    >
      {repair_text(expand_markers(text))}
    </ReactMarkdown>
  );
}

function ReplyTextImpl({ text, small, nested, ui }: ReplyTextProps) {
  const folder = useCurrentFolder().id;
  const parts = !nested && has_ui_fence(text) ? split_reply(text) : null;
  const className = small ? "md md-small" : "md";
  if (parts && parts.some((p) => p.kind === "ui")) {
    return (
      <div className={className} onCopy={copyWithoutZwsp}>
        {parts.map((p, k) =>
          p.kind === "text" ? (
            <ReplyTextImpl key={k} text={p.text} small={small} nested />
          ) : (
            <BlockHost
              key={`ui${p.index}`}
              source={p.source}
              closed={p.closed}
              final={p.closed || !ui?.live}
              index={p.index}
              seq={ui?.seq ?? null}
              chat={ui?.chat ?? null}
              project={folder}
              saved={blockRecord(ui?.uiState, p.index)}
              acted={blockRecord(ui?.uiActions, p.index)}
              onAsk={ui?.onAsk}
            />
          ),
        )}
      </div>
    );
  }
  return (
    <div className={className} onCopy={nested ? undefined : copyWithoutZwsp}>
      <Markdown text={text} folder={folder} />
    </div>
  );
}

function blockRecord(records: ReplyUi["uiState"], index: number): Record<string, unknown> | null {
  const v = records?.[String(index)];
  return v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

const sameUi = (a?: ReplyUi, b?: ReplyUi) =>
  a === b ||
  (!!a &&
    !!b &&
    a.chat === b.chat &&
    a.seq === b.seq &&
    a.uiState === b.uiState &&
    a.uiActions === b.uiActions &&
    a.onAsk === b.onAsk &&
    a.live === b.live);

export const ReplyText = memo(
  ReplyTextImpl,
  (a, b) => a.text === b.text && a.small === b.small && a.nested === b.nested && sameUi(a.ui, b.ui),
);
