// The chat header's title button and its menu: folder entries, the chat's own
// entries (rename, pin, move…, given by the chat list) and the right panels.
import { useRef, useState } from "react";
import { Icon, Menu, menuButtonProps, type MenuEntry } from "../../../kit";

export interface HeaderChannel {
  kind?: unknown;
  name?: unknown;
}

// The channel's mark: the first character of its name, coloured by its kind without "_app".
export function channelMark(channel: HeaderChannel | null | undefined): { letter: string; kind: string } | null {
  const name = typeof channel?.name === "string" ? channel.name.trim() : "";
  const letter = Array.from(name)[0];
  if (!letter) return null;
  const kind = typeof channel?.kind === "string" ? channel.kind.replace(/_app$/, "") : "";
  return { letter, kind };
}

export interface TitleInput {
  // The thread's own title, the chat's or folder's name, and whether that is a folder.
  thread?: string | null;
  name?: string | null;
  inFolder: boolean;
  drafting: boolean;
}

export function headerTitle({ thread, name, inFolder, drafting }: TitleInput): string {
  const folder = (name ?? "").trim();
  const own = (thread ?? "").trim();
  if (inFolder && drafting) return `${folder || "文件夹"} · 新的一条`;
  const base = own || folder || "对话";
  return inFolder && folder && base !== folder ? `${folder} · ${base}` : base;
}

// The menu's groups in order, separated by lines: an entry offered earlier is not repeated,
// and no line stands at either end or next to another.
export function titleEntries(groups: readonly (readonly MenuEntry[])[]): MenuEntry[] {
  const seen = new Set<string>();
  const out: MenuEntry[] = [];
  for (const e of groups.flatMap((g) => ["-" as const, ...g])) {
    if (e === "-") {
      if (out.length > 0 && out[out.length - 1] !== "-") out.push("-");
    } else if (!seen.has(e.label)) {
      seen.add(e.label);
      out.push(e);
    }
  }
  if (out[out.length - 1] === "-") out.pop();
  return out;
}

export interface TitleButtonProps {
  title: string;
  busy: boolean;
  channel?: HeaderChannel | null;
  // The tooltip is offered when the chat's own entries are in the menu.
  own: boolean;
  entries: readonly MenuEntry[];
}

export function TitleButton({ title, busy, channel, own, entries }: TitleButtonProps) {
  const ref = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const mark = channelMark(channel);
  return (
    <h1 className="chat-title f-title">
      <button
        ref={ref}
        type="button"
        className="chat-title-btn ring"
        title={own ? `${title} · 改名、置顶、挪进文件夹` : undefined}
        aria-label={`${title}，对话菜单`}
        disabled={entries.length === 0}
        {...menuButtonProps(open)}
        onClick={() => setOpen((o) => !o)}
      >
        {mark && (
          <span className="chat-channel-mark" data-kind={mark.kind} aria-hidden="true">
            {mark.letter}
          </span>
        )}
        <span className="chat-title-text">{title}</span>
        {busy && <span className="busy-dot" aria-label="正在忙" />}
        <Icon name="chevron.down" />
      </button>
      {open && ref.current && (
        <Menu anchor={ref.current} items={entries} onClose={() => setOpen(false)} label="对话菜单" />
      )}
    </h1>
  );
}
