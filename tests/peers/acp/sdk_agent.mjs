// A fake coding agent built on the Agent Client Protocol's reference
// TypeScript library, so the client under test meets the real wire format and
// the library's own checks of every message it receives.
//
//   node sdk_agent.mjs SCENARIO.json
//
// The scenario (JSON):
//   sessionId   the id that session/new answers (default "sess-1")
//   record      a file; one JSON line per event is appended to it:
//               {"request": method, "params": ...} for every request received,
//               {"permission": response} for each permission answer,
//               {"error": {code, message}} for each failed request of ours
//   steps       what session/prompt does, in order, before it answers:
//               {"update": {...}}         a session/update with this update
//               {"permission": {...}}     session/request_permission with these
//                                         params (sessionId filled in)
//               {"request": {method, params}}  any other request to the client
//               {"sleep": ms}
//               {"exit": code}            ends the process mid-prompt
//   stopReason  the prompt's stop reason (default "end_turn")
//   after       updates sent after the prompt has been answered
import { readFileSync, appendFileSync } from "node:fs";
import { Readable, Writable } from "node:stream";
import { agent, ndJsonStream, PROTOCOL_VERSION } from "@agentclientprotocol/sdk";

const scenario = JSON.parse(readFileSync(process.argv[2], "utf8"));
const sessionId = scenario.sessionId ?? "sess-1";

function record(event) {
  if (scenario.record) appendFileSync(scenario.record, JSON.stringify(event) + "\n");
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function runStep(client, step) {
  if (step.update) {
    await client.notify("session/update", { sessionId, update: step.update });
  } else if (step.permission) {
    const response = await client.request("session/request_permission", { sessionId, ...step.permission });
    record({ permission: response });
  } else if (step.request) {
    try {
      const response = await client.request(step.request.method, step.request.params ?? {});
      record({ response });
    } catch (e) {
      record({ error: { code: e.code, message: e.message } });
    }
  } else if (step.sleep) {
    await sleep(step.sleep);
  } else if (step.exit !== undefined) {
    process.exit(step.exit);
  }
}

const app = agent({ name: "tovix-fake-agent" })
  .onRequest("initialize", ({ params }) => {
    record({ request: "initialize", params });
    return { protocolVersion: PROTOCOL_VERSION, agentCapabilities: { loadSession: false } };
  })
  .onRequest("session/new", ({ params }) => {
    record({ request: "session/new", params });
    return { sessionId };
  })
  .onRequest("session/prompt", async ({ params, client }) => {
    record({ request: "session/prompt", params });
    for (const step of scenario.steps ?? []) await runStep(client, step);
    if (scenario.after?.length) {
      setTimeout(async () => {
        for (const update of scenario.after) await client.notify("session/update", { sessionId, update });
      }, 0);
    }
    return { stopReason: scenario.stopReason ?? "end_turn" };
  })
  .onNotification("session/cancel", () => {});

const stream = ndJsonStream(Writable.toWeb(process.stdout), Readable.toWeb(process.stdin));
const connection = app.connect(stream);
await connection.closed;
