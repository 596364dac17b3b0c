import { describe, expect, it } from "vitest";
import { ApiError } from "../../api";
import { sendSentence, type SendDeps, type SendTarget } from "./send";

// A fake of everything a send touches; `post` fails with `status` (none: succeeds).
function fakeDeps(opts: { status?: number; waiting?: boolean; uploadFails?: string[] } = {}) {
  const log: string[] = [];
  const drafts: Record<string, string> = {};
  const toasts: string[] = [];
  const deps: SendDeps = {
    post: async (folder, chat, text) => {
      log.push(`post ${folder}/${chat}: ${text}`);
      if (opts.status !== undefined) throw new ApiError(opts.status, `错误 ${opts.status}`);
      return {};
    },
    newThread: async (folder, text) => {
      log.push(`thread ${folder}: ${text}`);
      return { id: "t9" };
    },
    newChat: async (text) => {
      log.push(`chat: ${text}`);
      return { id: "t5", projectId: "desk" };
    },
    newChatFolder: async (text) => {
      log.push(`folder: ${text}`);
      return { id: "p7" };
    },
    upload: async (file, folder) => {
      log.push(`upload ${file.name} → ${folder}`);
      if (opts.uploadFails?.includes(file.name)) throw new Error("空间满了");
      return { path: `inbox/${file.name}`, warn: file.name.endsWith(".exe") ? "可能不安全" : undefined };
    },
    open: (folder, chat) => log.push(`open ${folder}/${chat}`),
    waiting: () => opts.waiting === true,
    queue: (folder, chat, text) => log.push(`queue ${folder}/${chat}: ${text}`),
    flush: () => log.push("flush"),
    toast: (text) => toasts.push(text),
    setDraft: (key, text) => (drafts[key] = text),
  };
  return { deps, log, drafts, toasts };
}

const chat: SendTarget = { kind: "chat", folder: "p1", chat: "t1" };

describe("sending in an open chat", () => {
  it.each([0, 502, 503, 504])("a network failure (%i) queues the sentence and counts as sent", async (status) => {
    const { deps, log } = fakeDeps({ status });
    expect(await sendSentence("你好", chat, deps)).toEqual({ ok: true, queued: true });
    expect(log).toEqual(["post p1/t1: 你好", "queue p1/t1: 你好", "flush"]);
  });

  it.each([500, 422, 409])("a refusal (%i) is an error, nothing queued", async (status) => {
    const { deps, log } = fakeDeps({ status });
    expect(await sendSentence("你好", chat, deps)).toEqual({ ok: false, message: `错误 ${status}` });
    expect(log).toEqual(["post p1/t1: 你好"]);
  });

  it("queues behind a sentence still waiting, without posting, so the order holds", async () => {
    const { deps, log } = fakeDeps({ waiting: true });
    expect(await sendSentence("第二句", chat, deps)).toEqual({ ok: true, queued: true });
    expect(log).toEqual(["queue p1/t1: 第二句", "flush"]);
  });
});

describe("new chats and threads", () => {
  const file = (name: string, type = "image/png") => new File(["x"], name, { type });

  it("a new chat without held files is made with its first sentence and opened", async () => {
    const { deps, log } = fakeDeps();
    const r = await sendSentence("帮我订票", { kind: "new-chat", held: new Map() }, deps);
    expect(r).toEqual({ ok: true });
    expect(log).toEqual(["chat: 帮我订票", "open desk/t5"]);
  });

  it("a new chat with a held image: made, opened, the image uploaded, then the sentence with its marker", async () => {
    const { deps, log } = fakeDeps();
    const held = new Map([["inbox/猫.png", file("猫.png")]]);
    const r = await sendSentence("看看这只猫\n〔图片：inbox/猫.png〕", { kind: "new-chat", held }, deps);
    expect(r).toEqual({ ok: true });
    expect(log).toEqual([
      "folder: 看看这只猫",
      "open p7/null",
      "upload 猫.png → p7",
      "post p7/null: 看看这只猫\n〔图片：inbox/猫.png〕",
    ]);
  });

  it("then a 500: the text waits in the new chat's draft and the error belongs to it", async () => {
    const { deps, drafts } = fakeDeps({ status: 500 });
    const held = new Map([["inbox/猫.png", file("猫.png")]]);
    const r = await sendSentence("看看\n〔图片：inbox/猫.png〕", { kind: "new-chat", held }, deps);
    expect(r).toEqual({ ok: false, message: "错误 500", key: "p7" });
    expect(drafts).toEqual({ p7: "看看\n〔图片：inbox/猫.png〕" });
  });

  it("files that did not upload are named and left out; warnings are told", async () => {
    const { deps, log, toasts } = fakeDeps();
    const held = new Map([
      ["inbox/a.png", file("a.png")],
      ["inbox/b.png", file("b.png")],
      ["inbox/c.exe", file("c.exe", "application/octet-stream")],
    ]);
    const text = "三个\n〔图片：inbox/a.png〕\n〔图片：inbox/b.png〕\n〔文件：inbox/c.exe〕";
    const { deps: failing, log: flog, toasts: ftoasts } = fakeDeps({ uploadFails: ["b.png"] });
    await sendSentence(text, { kind: "new-chat", held }, failing);
    expect(flog.at(-1)).toBe("post p7/null: 三个\n〔图片：inbox/a.png〕\n〔文件：inbox/c.exe〕");
    expect(ftoasts).toEqual(["没传上：b.png（空间满了）", "c.exe：可能不安全"]);
    await sendSentence(text, { kind: "new-chat", held }, deps);
    expect(log.at(-1)).toBe(`post p7/null: ${text}`);
    expect(toasts).toEqual(["c.exe：可能不安全"]);
  });

  it("a new thread in a folder is made with the sentence and opened", async () => {
    const { deps, log } = fakeDeps();
    expect(await sendSentence("新话题", { kind: "thread", folder: "p1" }, deps)).toEqual({ ok: true });
    expect(log).toEqual(["thread p1: 新话题", "open p1/t9"]);
  });
});
