// The input box of a chat: the draft, attachment chips, and the buttons to
// attach, show the screen, dictate, call, send and stop. Attachments ride in
// the text as marker lines; they are uploaded into the chat before they are
// marked, or held in memory for a chat that is not made yet.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ClipboardEvent,
  type KeyboardEvent,
  type ReactNode,
} from "react";
import { useQuery } from "@tanstack/react-query";
import { callQuery, previewAddress, refresh, uploadFile } from "../../api";
import { inApp, invoke } from "../../bridge/native";
import { codePoints, errorMessage, Icon, IconButton, isComposing, Menu, roomLeft, type MenuEntry } from "../../kit";
import {
  baseName,
  cutOut,
  INBOX,
  joinMarkers,
  kindOf,
  pastedFileName,
  pastedName,
  pasteAttaches,
  refuseFiles,
  safeName,
  screenName,
  splitMarkers,
  tooLongMessage,
  uniqueName,
  type Marker,
} from "./markers";
import { changeSlot, useSlot } from "./slots";
import { emit, on } from "../../lib/events";
import "./composer.css";

export interface Dictation {
  on: boolean;
  toggle(): void;
  // Each recognised text; returns the function that stops listening.
  listen(fn: (text: string) => void): () => void;
}

export interface ComposerProps {
  value: string;
  onChange(next: string | ((current: string) => string)): void;
  placeholder: string;
  sending: boolean;
  // The folder or chat the files go into; none while composing a new chat.
  target: string | null;
  // Files held for a new chat (only while composing one).
  held?: Map<string, File>;
  onSend(text: string): void;
  onStop?: () => Promise<unknown>;
  onTopic?: () => void;
  onEscape?: () => void;
  disabled?: boolean;
  quote?: string | null;
  lastSentence?: string;
  slotKey: string;
  dictation?: Dictation;
  className?: string;
  children?: ReactNode;
}

export const MIN_BOX_PX = 48;
export const MAX_BOX_PX = 288;

// Whether the web view sizes a text area to its content by itself.
const sizesItself = typeof CSS !== "undefined" && CSS.supports?.("field-sizing", "content") === true;

function decodeBase64(text: string): Uint8Array<ArrayBuffer> {
  const bin = atob(text.replace(/^data:[^,]*,/, ""));
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

const withoutOne = (list: readonly string[], name: string) => {
  const at = list.indexOf(name);
  return at < 0 ? list : [...list.slice(0, at), ...list.slice(at + 1)];
};

// A file under another name (same bytes and type).
const renamed = (file: File, name: string) =>
  file.name === name ? file : new File([file], name, { type: file.type, lastModified: file.lastModified });

// Object addresses of held images, made once per file and let go when the chip goes or the box unmounts.
function useThumbnails(files: readonly File[]): Map<File, string> {
  const urls = useRef(new Map<File, string>());
  const current = urls.current;
  for (const f of files) if (f.type.startsWith("image/") && !current.has(f)) current.set(f, URL.createObjectURL(f));
  useEffect(() => {
    for (const [f, url] of current) {
      if (!files.includes(f)) {
        URL.revokeObjectURL(url);
        current.delete(f);
      }
    }
  });
  useEffect(
    () => () => {
      for (const url of current.values()) URL.revokeObjectURL(url);
      current.clear();
    },
    [current],
  );
  return current;
}

export function Composer(props: ComposerProps) {
  const { value, onChange, placeholder, sending, target, held, disabled = false, quote = null, slotKey } = props;
  const box = useRef<HTMLTextAreaElement>(null);
  const frame = useRef<HTMLDivElement>(null);
  const plus = useRef<HTMLButtonElement>(null);
  const picker = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);
  const [menu, setMenu] = useState(false);
  const [notes, setNotes] = useState<string>("");
  const [saveFailed, setSaveFailed] = useState(false);
  const [stopping, setStopping] = useState(false);
  const [, bump] = useState(0);
  const slot = useSlot(slotKey);
  const calls = useQuery(callQuery()).data === true;

  const latest = useRef(props);
  latest.current = props;

  const { body, markers } = splitMarkers(value);
  const uploading = slot.names.length > 0;
  const canAttach = !disabled && (target !== null || held !== undefined);
  const room = roomLeft(quote);
  const tooLong = codePoints(body) > room;
  const canSend = !disabled && value.trim() !== "" && !sending && !uploading && !tooLong;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // A note an upload left behind while this box was closed, shown once.
  useEffect(() => {
    if (slot.note !== null) {
      setNotes(slot.note);
      changeSlot(slotKey, (s) => ({ ...s, note: null }));
    }
  }, [slot.note, slotKey]);

  // Markers whose held files did not survive a restart.
  useEffect(() => {
    if (!held) return;
    const { body: b, markers: ms } = splitMarkers(latest.current.value);
    const lost = ms.filter((m) => m.path.startsWith(INBOX) && !held.has(m.path));
    if (lost.length === 0) return;
    onChange(
      joinMarkers(
        b,
        ms.filter((m) => !lost.includes(m)),
      ),
    );
    setNotes(`重开后附件没留住，重新添加一下：${lost.map((m) => baseName(m.path)).join("、")}`);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- checked when the box opens for a held-file map
  }, [held]);

  useEffect(() => {
    box.current?.focus();
  }, [target]);

  // The height follows the content where the web view cannot do it itself.
  const fit = useCallback(() => {
    const el = box.current;
    if (!el || sizesItself) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(MAX_BOX_PX, Math.max(MIN_BOX_PX, el.scrollHeight))}px`;
  }, []);
  useLayoutEffect(fit, [value, fit]);
  useEffect(() => {
    const el = box.current;
    if (!el || sizesItself || typeof ResizeObserver === "undefined") return;
    let width = el.clientWidth;
    const ro = new ResizeObserver(() => {
      if (el.clientWidth !== width) {
        width = el.clientWidth;
        fit();
      }
    });
    ro.observe(el);
    return () => ro.disconnect();
  }, [fit]);

  const appendMarkers = (more: Marker[]) => {
    latest.current.onChange((cur) => {
      const s = splitMarkers(cur);
      return joinMarkers(s.body, [...s.markers, ...more]);
    });
  };

  // Adds files (picker, drop, paste, grab, event): whether anything was added, and the note left.
  const addFiles = async (
    files: readonly File[],
    folders: ReadonlySet<File> = new Set(),
  ): Promise<{ added: boolean; note: string }> => {
    const sorted = refuseFiles(files, folders);
    const notesOut = [...sorted.notes];
    setNotes(notesOut.join("；"));
    if (sorted.files.length === 0) return { added: false, note: notesOut.join("；") };
    const { target: to, held: map } = latest.current;
    if (to === null) {
      if (!map) return { added: false, note: "" };
      const taken = new Set([
        ...[...map.keys()].map(baseName),
        ...splitMarkers(latest.current.value).markers.map((m) => baseName(m.path)),
      ]);
      const more: Marker[] = [];
      for (const f of sorted.files) {
        const name = uniqueName(safeName(f.name), taken);
        taken.add(name);
        const path = INBOX + name;
        map.set(path, renamed(f, name));
        more.push({ kind: kindOf(f.type), path });
      }
      appendMarkers(more);
      bump((n) => n + 1);
      return { added: true, note: notesOut.join("；") };
    }
    const key = latest.current.slotKey;
    const failed: string[] = [];
    let added = false;
    for (const f of sorted.files) {
      const name = safeName(f.name);
      changeSlot(key, (s) => ({ ...s, names: [...s.names, name] }));
      try {
        // Uploads of a chat land in its inbox.
        const r = await uploadFile<{ path?: unknown; warn?: unknown }>(renamed(f, INBOX + name), to);
        refresh([["files"]]);
        const path = typeof r?.path === "string" && r.path ? safeName(r.path) : INBOX + name;
        if (mounted.current && latest.current.slotKey === key) appendMarkers([{ kind: kindOf(f.type), path }]);
        added = true;
        if (typeof r?.warn === "string" && r.warn) notesOut.push(`${name}：${r.warn}`);
      } catch (e) {
        failed.push(`${name}（${errorMessage(e)}）`);
      } finally {
        changeSlot(key, (s) => ({ ...s, names: withoutOne(s.names, name) }));
      }
    }
    if (failed.length > 0) notesOut.push(`没传上：${failed.join("、")}`);
    const text = notesOut.join("；");
    if (mounted.current) setNotes(text);
    else if (text) changeSlot(key, (s) => ({ ...s, note: text }));
    return { added, note: text };
  };

  // Files dropped on the chat come in as the page event "attach".
  useEffect(() =>
    on("attach", ({ files, folders }) => {
      if (canAttach) void addFiles([...files], new Set(folders ?? []));
    }),
  );

  // A body grown past the allowance is saved as a text file and attached.
  const saving = useRef(false);
  const saveLong = async () => {
    if (saving.current) return;
    saving.current = true;
    try {
      await saveLongOnce();
    } finally {
      saving.current = false;
    }
  };
  const saveLongOnce = async () => {
    const p = latest.current;
    const { body: b } = splitMarkers(p.value);
    const message = tooLongMessage(b, p.quote ?? null);
    if (!canAttach) {
      setNotes(`${message}，先删短一点`);
      return;
    }
    const file = new File([b], pastedName(new Date()), { type: "text/plain" });
    const { added, note } = await addFiles([file]);
    if (added) {
      latest.current.onChange((cur) => {
        const s = splitMarkers(cur);
        return joinMarkers(cutOut(s.body, b), s.markers);
      });
      setNotes(`这段有 ${codePoints(b).toLocaleString("en-US")} 字，一句放不下，存成文件附上了`);
    } else {
      setSaveFailed(true);
      setNotes(`${message}，存成文件也没成${note ? `：${note}` : ""}`);
    }
  };
  useEffect(() => {
    if (!tooLong && saveFailed) setSaveFailed(false);
    if (tooLong && !uploading && !saveFailed) void saveLong();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs when the length crosses the allowance
  }, [tooLong, uploading, saveFailed]);

  const send = () => {
    if (!canSend) return;
    props.onSend(value.trim());
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (isComposing(e)) return;
    if (e.key === "Enter") {
      if (e.shiftKey || e.ctrlKey || e.metaKey || e.altKey) return;
      e.preventDefault();
      send();
    } else if (e.key === "ArrowUp" && value === "" && props.lastSentence) {
      e.preventDefault();
      onChange(props.lastSentence);
    } else if (e.key === "Escape" && props.onEscape) {
      e.preventDefault();
      e.stopPropagation();
      props.onEscape();
    }
  };

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const files = Array.from(e.clipboardData?.files ?? []);
    if (files.length === 0 || !canAttach) return;
    if (!pasteAttaches(e.clipboardData.getData("text/plain"))) return;
    e.preventDefault();
    const now = Date.now();
    void addFiles(files.map((f, i) => renamed(f, pastedFileName(f, i, now))));
  };

  const grab = async () => {
    try {
      const data = await invoke("grab_screen", {});
      if (typeof data !== "string" || !data) throw new Error("没有截到画面");
      await addFiles([new File([decodeBase64(data)], screenName(new Date()), { type: "image/jpeg" })]);
    } catch (e) {
      setNotes(`没截成：${errorMessage(e)}`);
    }
  };

  // Dictation appends to the body as it was when dictation started.
  const dictation = props.dictation;
  useEffect(() => {
    if (!dictation?.on) return;
    const start = splitMarkers(latest.current.value).body;
    return dictation.listen((heard) => {
      latest.current.onChange((cur) => {
        const s = splitMarkers(cur);
        return joinMarkers(start ? `${start}${heard}` : heard, s.markers);
      });
    });
  }, [dictation, dictation?.on]);

  const removeMarker = (m: Marker) => {
    held?.delete(m.path);
    onChange((cur) => {
      const s = splitMarkers(cur);
      return joinMarkers(
        s.body,
        s.markers.filter((x) => x.path !== m.path),
      );
    });
  };

  const heldList = held ? [...held.values()] : [];
  const thumbs = useThumbnails(heldList);
  const stopOffered = props.onStop !== undefined && value.trim() === "" && !sending;
  const heldNames = held ? markers.filter((m) => held.has(m.path)).map((m) => baseName(m.path)) : [];

  const items: MenuEntry[] = [
    { label: "添加附件", icon: "paperclip", disabled: !canAttach, onClick: () => picker.current?.click() },
    ...(inApp
      ? [{ label: "看我屏幕", icon: "camera.viewfinder", disabled: !canAttach, onClick: () => void grab() }]
      : []),
    ...(props.onTopic
      ? (["-", { label: "换个话题", icon: "arrow.clockwise", onClick: props.onTopic }] as MenuEntry[])
      : []),
  ];

  return (
    <div className={["composer-wrap", props.className].filter(Boolean).join(" ")}>
      {props.children}
      <div
        ref={frame}
        className={disabled ? "composer disabled" : "composer"}
        onMouseDown={(e) => {
          if (e.target === frame.current) {
            e.preventDefault();
            box.current?.focus();
          }
        }}
      >
        {markers.length > 0 && (
          <ul className="composer-chips" aria-label="附件">
            {markers.map((m) => {
              const name = baseName(m.path);
              const file = held?.get(m.path);
              const image = m.kind === "图片";
              const src = image ? (file ? thumbs.get(file) : previewAddress(m.path, target)) : undefined;
              const dot = name.lastIndexOf(".");
              return (
                <li key={m.path} className={image ? "chip image" : "chip"}>
                  {image && src ? (
                    // Inside the program a new tab would be a window of its own: the thumbnail only.
                    inApp ? (
                      <img src={src} alt={name} title={name} />
                    ) : (
                      <a href={src} target="_blank" rel="noreferrer" title={name}>
                        <img src={src} alt={name} />
                      </a>
                    )
                  ) : (
                    <span className="chip-file">
                      <span className="chip-ext">{dot > 0 ? name.slice(dot + 1).toUpperCase() : "文件"}</span>
                      <span className="chip-name">{name}</span>
                    </span>
                  )}
                  <button
                    type="button"
                    className="chip-x ring"
                    aria-label={`拿掉 ${name}`}
                    onClick={() => removeMarker(m)}
                  >
                    <Icon name="xmark" size={12} />
                  </button>
                </li>
              );
            })}
          </ul>
        )}
        {uploading && (
          <p className="composer-uploading c-muted" role="status">
            <span className="spinner" aria-hidden /> 正在传 {slot.names.join("、")}…传完才能发
          </p>
        )}
        <textarea
          ref={box}
          className="composer-box"
          aria-label="输入框"
          rows={1}
          value={body}
          placeholder={placeholder}
          disabled={disabled}
          onChange={(e) => {
            const next = e.target.value;
            onChange((cur) => joinMarkers(next, splitMarkers(cur).markers));
          }}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
        />
        <div className="composer-bar">
          <IconButton
            ref={plus}
            icon="plus"
            label="附件与更多"
            disabled={disabled}
            aria-haspopup="menu"
            aria-expanded={menu}
            onClick={() => setMenu(true)}
          />
          {inApp && !disabled && (
            <IconButton
              icon="camera.viewfinder"
              label="看我屏幕"
              title={
                canAttach
                  ? "看我屏幕：截一张现在的屏幕放进输入框，发不发你定（Tovix 自己的窗口不截）"
                  : "先说一句开个头，再给它看屏幕"
              }
              disabled={!canAttach}
              onClick={() => void grab()}
            />
          )}
          <span className="composer-gap" />
          {inApp && dictation && (dictation.on || value === "") && (
            <IconButton
              icon={dictation.on ? "mic.slash" : "mic"}
              label={dictation.on ? "停下听写" : "说话（听写）"}
              on={dictation.on}
              onClick={() => dictation.toggle()}
            />
          )}
          {value === "" && !sending && !props.onStop && calls && (
            <IconButton icon="phone" label="跟它打电话" onClick={() => emit("call")} />
          )}
          {stopOffered ? (
            <button
              type="button"
              className="composer-stop press ring"
              title="停下（Ctrl+.）"
              disabled={stopping}
              onClick={() => {
                setStopping(true);
                void props.onStop!().finally(() => mounted.current && setStopping(false));
              }}
            >
              <span className="stop-square" aria-hidden />
              {stopping ? "正在停下" : "停下"}
            </button>
          ) : (
            <button
              type="button"
              className={canSend ? "composer-send press ring" : "composer-send press ring dim"}
              aria-label="发送"
              title="发送"
              aria-disabled={!canSend}
              onClick={send}
            >
              {sending ? <span className="spinner" aria-hidden /> : <Icon name="arrow.up" size={16} />}
            </button>
          )}
        </div>
        <input
          ref={picker}
          type="file"
          multiple
          hidden
          onChange={(e) => {
            const files = Array.from(e.target.files ?? []);
            e.target.value = "";
            void addFiles(files);
          }}
        />
      </div>
      {heldNames.length > 0 && (
        <p className="composer-note c-muted">
          说完第一句就放进这条对话：{heldNames.join("、")}{" "}
          <button
            type="button"
            className="link-btn"
            onClick={() => {
              held?.clear();
              onChange((cur) => {
                const s = splitMarkers(cur);
                return joinMarkers(
                  s.body,
                  s.markers.filter((m) => !m.path.startsWith(INBOX) || !heldNames.includes(baseName(m.path))),
                );
              });
            }}
          >
            不放了
          </button>
        </p>
      )}
      {notes && (
        <p className="composer-note" role="status">
          {notes}
          {saveFailed && (
            <>
              {" "}
              <button type="button" className="link-btn" onClick={() => setSaveFailed(false)}>
                再存一次
              </button>
            </>
          )}
        </p>
      )}
      {menu && plus.current && (
        <Menu anchor={plus.current} above label="附件与更多" items={items} onClose={() => setMenu(false)} />
      )}
    </div>
  );
}
