// A fake coding agent without any library, for the faults that a well-behaved
// agent never shows: log text and garbage on standard output, wrong id types,
// silence, a crash mid-request, an endless line, a process that ignores SIGTERM.
//
//   node raw_agent.mjs SCENARIO.json
//
// The scenario (JSON):
//   record          a file; every line received is appended to it unchanged
//   pidFile         a file that gets this process's id
//   ignoreSigterm   true: SIGTERM does nothing
//   stayAfterEof    true: keep running when standard input ends
//   start           actions run at start-up
//   on              method → actions run for each request of that method; a
//                   method not listed gets a plain answer (initialize, session/new
//                   and session/prompt answer like a working agent; others nothing)
// Actions, in order:
//   {"reply": value}   {"jsonrpc":"2.0","id":<the request's id>,"result":value}
//   {"error": value}   the same with "error"
//   {"raw": text}      the text and a line feed; "$ID" becomes the request's id
//   {"part": text}     the text alone
//   {"flood": n}       n bytes of "x" without a line feed (-1: without end)
//   {"sleep": ms}      {"exit": code}
//   {"awaitLines": n}  waits until n lines have been received in all
import { appendFileSync, readFileSync, writeFileSync, writeSync } from "node:fs";

const scenario = JSON.parse(readFileSync(process.argv[2], "utf8"));
if (scenario.pidFile) writeFileSync(scenario.pidFile, String(process.pid));
if (scenario.ignoreSigterm) process.on("SIGTERM", () => {});

// Blocking writes straight to the pipe: what is written is out before an exit.
function out(text) {
  let buf = Buffer.from(text);
  while (buf.length > 0) {
    try {
      buf = buf.subarray(writeSync(1, buf));
    } catch (e) {
      if (e.code === "EAGAIN") continue;
      process.exit(0); // the client has gone
    }
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const defaults = {
  initialize: [{ reply: { protocolVersion: 1, agentCapabilities: {} } }],
  "session/new": [{ reply: { sessionId: "raw-1" } }],
  "session/prompt": [{ reply: { stopReason: "end_turn" } }],
};

async function run(actions, id) {
  const idText = JSON.stringify(id ?? null);
  for (const a of actions) {
    if ("reply" in a) out(`{"jsonrpc":"2.0","id":${idText},"result":${JSON.stringify(a.reply)}}\n`);
    else if ("error" in a) out(`{"jsonrpc":"2.0","id":${idText},"error":${JSON.stringify(a.error)}}\n`);
    else if ("raw" in a) out(a.raw.replaceAll("$ID", idText) + "\n");
    else if ("part" in a) out(a.part);
    else if ("flood" in a) {
      const chunk = "x".repeat(65536);
      if (a.flood < 0) for (;;) out(chunk);
      let left = a.flood;
      while (left > 0) {
        out(left >= chunk.length ? chunk : chunk.slice(0, left));
        left -= chunk.length;
      }
    } else if ("sleep" in a) await sleep(a.sleep);
    else if ("awaitLines" in a) while (received < a.awaitLines) await sleep(5);
    else if ("exit" in a) process.exit(a.exit);
  }
}

let queue = run(scenario.start ?? []);
let pending = "";
let received = 0;
process.stdin.on("data", (data) => {
  pending += data.toString("utf8");
  let nl;
  while ((nl = pending.indexOf("\n")) >= 0) {
    const line = pending.slice(0, nl);
    pending = pending.slice(nl + 1);
    received += 1;
    if (scenario.record) appendFileSync(scenario.record, line + "\n");
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      continue;
    }
    if (typeof message?.method !== "string") continue;
    const actions = scenario.on?.[message.method] ?? defaults[message.method] ?? [];
    queue = queue.then(() => run(actions, message.id));
  }
});
process.stdin.on("end", () => {
  if (!scenario.stayAfterEof) queue.then(() => process.exit(0));
});
if (scenario.stayAfterEof) setInterval(() => {}, 1 << 30);
