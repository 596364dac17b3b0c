// A stand-in for the program's side of the bridge: answers hand_device and
// keeps a local_chats store in memory; other commands are recorded.
import type { Internals } from "../bridge/framework";

export interface FakeBridge {
  internals: Internals;
  commands: { cmd: string; args: Record<string, unknown> }[];
  transcripts: Map<string, { project: string; rows: unknown[]; seq: number }>;
  device: string;
  // Makes the next local_chats call of this cmd fail with the reply object.
  failNext: Map<string, { ok: false; code: string; error: string }>;
  channels: Map<number, (m: unknown) => void>;
}

export function fakeBridge(device = "lnx-test"): FakeBridge {
  const fake: FakeBridge = {
    commands: [],
    transcripts: new Map(),
    device,
    failNext: new Map(),
    channels: new Map(),
    internals: undefined as unknown as Internals,
  };
  let next = 1;
  const localChats = (request: Record<string, unknown>): unknown => {
    const cmd = String(request.cmd);
    const failure = fake.failNext.get(cmd);
    if (failure) {
      fake.failNext.delete(cmd);
      throw failure;
    }
    const chat = String(request.chat ?? "");
    switch (cmd) {
      case "chat_save":
        fake.transcripts.set(chat, {
          project: String(request.project),
          rows: request.rows as unknown[],
          seq: Number(request.seq),
        });
        return { ok: true };
      case "chat_load":
        return { ok: true, rows: fake.transcripts.get(chat)?.rows ?? [] };
      case "chat_drop":
        fake.transcripts.delete(chat);
        return { ok: true };
      case "chat_list":
        return { ok: true, chats: [...fake.transcripts.keys()] };
      case "chat_search": {
        const q = String(request.q);
        const hits = [];
        for (const [id, t] of fake.transcripts) {
          for (const r of t.rows as { seq: number; at: number; role: string; content?: string }[]) {
            if (r.content?.includes(q))
              hits.push({ project: t.project, chat: id, seq: r.seq, at: r.at, role: r.role, snippet: r.content });
          }
        }
        return { ok: true, hits };
      }
      default:
        throw { ok: false, code: "unknown", error: `没有 ${cmd}` };
    }
  };
  fake.internals = {
    label: "main",
    invoke: async (cmd, args) => {
      const a = JSON.parse(JSON.stringify(args ?? {})) as Record<string, unknown>;
      fake.commands.push({ cmd, args: a });
      if (cmd === "hand_device") return fake.device;
      if (cmd === "local_chats") return localChats(a.request as Record<string, unknown>);
      if (cmd === "stream_open") return next++;
      return null;
    },
    channel: (fn) => {
      const id = next++;
      fake.channels.set(id, fn);
      return id;
    },
    dropChannel: (id) => fake.channels.delete(id),
    listen: () => next++,
    unlisten: () => {},
  };
  return fake;
}
