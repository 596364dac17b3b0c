// The question under the header after the assistant filed this chat into a
// folder: right, or not (then the chat opens where the cloud put it instead).
import { useState } from "react";
import { useMutation } from "@tanstack/react-query";
import { fileChat, type ChatFiled, type Json } from "../../../api";
import { errorMessage } from "../../../kit";
import { nav } from "../../../nav";

export type Filed = ChatFiled;

export function FiledStrip({ chat, filed }: { chat: string; filed: Filed }) {
  const [done, setDone] = useState(false);
  const answer = useMutation(fileChat);
  const send = (right: boolean) =>
    answer.mutate(
      { id: chat, right },
      {
        onSuccess: (data) => {
          setDone(true);
          const reply = (data ?? {}) as Json;
          if (right || typeof reply.projectId !== "string") return;
          const thread = typeof reply.chatId === "string" && reply.chatId !== reply.projectId ? reply.chatId : null;
          nav.chat(reply.projectId, thread);
        },
      },
    );
  const folder = typeof filed.folderName === "string" && filed.folderName ? filed.folderName : "文件夹";
  if (done) return null;
  return (
    <div className="chat-filed" role="group" aria-label="放进文件夹">
      <span>放进了「{folder}」，对吗？</span>
      <button type="button" className="link-btn" disabled={answer.isPending} onClick={() => send(true)}>
        对
      </button>
      <button type="button" className="link-btn" disabled={answer.isPending} onClick={() => send(false)}>
        不对
      </button>
      {answer.isError && <span className="c-danger">{errorMessage(answer.error)}</span>}
    </div>
  );
}
