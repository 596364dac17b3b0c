// The mail overview's round button: a field whose text goes into the
// assistant's own chat, which then opens.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { assistantQuery, runMutation } from "../../api";
import { IconButton, showToast, TextField } from "../../kit";
import { say } from "../../api/localchat/chat";
import { nav } from "../../nav";

export const OVERVIEW_PREFIX = "（在邮箱总览里问的）";

export function OverviewAssistant() {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const assistant = useQuery(assistantQuery()).data;
  const send = async () => {
    const t = text.trim();
    const folder = assistant?.projectId;
    if (!t || !folder) return;
    try {
      await runMutation(say, { folder, chat: null, text: `${OVERVIEW_PREFIX}${t}` });
      setText("");
      nav.chat(folder);
    } catch (e) {
      showToast(e instanceof Error ? `没发出去：${e.message}` : "没发出去");
    }
  };
  return (
    <div className="mail-overview-ask">
      {open && (
        <TextField
          placeholder="跟 Tovix 说邮箱的事…"
          label="跟 Tovix 说邮箱的事"
          value={text}
          onChange={setText}
          onSubmit={() => void send()}
          autoFocus
        />
      )}
      <IconButton
        className="mail-round"
        icon={open ? "xmark" : "bubble.left"}
        label={open ? "收起对话框" : "展开对话框"}
        onClick={() => setOpen(!open)}
      />
    </div>
  );
}
