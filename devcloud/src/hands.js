// The device link: the WebSocket /api/hands that a computer keeps open to
// lend itself to the assistant, its controls under /__dev/hands for tests,
// and a plain echo WebSocket (/__dev/echo) to compare the link with.
import { appendFileSync } from 'node:fs';
import { STATUS_CODES } from 'node:http';
import { WebSocket, WebSocketServer } from 'ws';

import { detail, parseCookies, sendJson, jsonBody } from './http.js';
import { ACCOUNTS, SESSION_COOKIE } from './state.js';

// Incoming messages larger than this end the connection (1009).
export const MAX_MESSAGE_BYTES = 8 * 1024 * 1024;
// How long POST /__dev/hands/call waits for the computer's result.
export const CALL_TIMEOUT_MS = 30_000;

function refuse(socket, status) {
  const reason = STATUS_CODES[status] ?? 'Refused';
  socket.end(`HTTP/1.1 ${status} ${reason}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`);
}

// The close codes `ws` lets a server send (RFC 6455 section 7.4).
function sendableCloseCode(code) {
  return (
    Number.isInteger(code) &&
    ((code >= 1000 && code <= 1014 && ![1004, 1005, 1006].includes(code)) || (code >= 3000 && code <= 4999))
  );
}

export class Hands {
  constructor(cloud) {
    this.cloud = cloud;
    this.server = new WebSocketServer({ noServer: true, maxPayload: MAX_MESSAGE_BYTES });
    this.echoServer = new WebSocketServer({ noServer: true, maxPayload: MAX_MESSAGE_BYTES });
    this.current = null; // {ws, account, hello, calls: Map(id -> settle)}
    this.reset();
  }

  // Back to a fresh start: no computer, no hello seen, no refusal, no silence.
  reset() {
    if (this.current) this.current.ws.terminate();
    this.current = null;
    this.lastHello = null;
    this.silent = false;
    this.refuseStatus = null;
    this.nextCall = 1;
    // What the computers sent besides hellos, pings and results (asks,
    // progress notes, anything else), oldest first, and the asks answered.
    this.received = [];
    this.answered = new Map(); // ask id -> the ok that was sent
    // Every call id sent and every result that came, in the order of first
    // sight: key -> {id, sent, results}. Results for ids this devcloud never
    // sent (or already settled) are counted too.
    this.callLog = new Map();
    // Where every change of that record is also appended as it happens (one
    // JSON line {id, sent, results} of what it adds), so that it outlives a
    // devcloud that is killed.
    this.callFile = null;
  }

  setCallFile(file) {
    this.callFile = file;
    if (file) appendFileSync(file, [...this.callLog.values()].map((e) => `${JSON.stringify(e)}\n`).join(''));
  }

  logCall(id, field) {
    const key = JSON.stringify(id ?? null);
    let entry = this.callLog.get(key);
    if (!entry) {
      entry = { id: id ?? null, sent: 0, results: 0 };
      this.callLog.set(key, entry);
    }
    entry[field] += 1;
    if (this.callFile) {
      const line = { id: entry.id, sent: 0, results: 0, [field]: 1 };
      appendFileSync(this.callFile, `${JSON.stringify(line)}\n`);
    }
  }

  close() {
    for (const ws of this.server.clients) ws.terminate();
    for (const ws of this.echoServer.clients) ws.terminate();
    this.server.close();
    this.echoServer.close();
  }

  connected() {
    return Boolean(this.current && this.current.hello && this.current.ws.readyState === WebSocket.OPEN);
  }

  // GET /api/hands with Upgrade: websocket.
  upgrade(req, socket, head) {
    const url = new URL(req.url, 'http://devcloud');
    const { state } = this.cloud;
    state.record({ method: req.method, path: url.pathname + url.search, headers: req.headers, body: '' });
    if (this.refuseStatus) {
      refuse(socket, this.refuseStatus);
      return;
    }
    const token = parseCookies(req.headers.cookie).get(SESSION_COOKIE) || null;
    let account = state.sessionAccount(token);
    if (!account && token && state.signedIn) {
      // Under --signed-in a token this devcloud does not know (it was
      // restarted) is taken as the first account's session, as a cloud that
      // keeps its sessions would know it.
      state.sessions.set(token, ACCOUNTS[0].slug);
      account = ACCOUNTS[0];
    }
    if (!account) {
      refuse(socket, 401);
      return;
    }
    this.server.handleUpgrade(req, socket, head, (ws) => this.accept(ws, account));
  }

  // GET /__dev/echo with Upgrade: websocket: every message comes back as it went.
  echoUpgrade(req, socket, head) {
    this.echoServer.handleUpgrade(req, socket, head, (ws) => {
      ws.on('message', (data, isBinary) => ws.send(data, { binary: isBinary }));
      ws.on('error', () => {});
    });
  }

  accept(ws, account) {
    const conn = { ws, account, hello: null, calls: new Map() };
    const previous = this.current;
    this.current = conn;
    // One computer, one link: a newer connection pushes the older one out.
    if (previous && previous.ws.readyState === WebSocket.OPEN) previous.ws.close(4409, 'replaced');

    ws.on('message', (data) => {
      let msg;
      try {
        msg = JSON.parse(data.toString('utf8'));
      } catch {
        return;
      }
      if (!msg || typeof msg !== 'object' || Array.isArray(msg) || typeof msg.type !== 'string') return;
      if (!conn.hello) {
        if (msg.type !== 'hello' || typeof msg.device !== 'string' || !Array.isArray(msg.tools)) {
          ws.close(4400, 'hello expected');
          return;
        }
        conn.hello = msg;
        this.lastHello = msg;
        ws.send(JSON.stringify({ type: 'welcome', prefix: `hands/${msg.device}/` }));
        return;
      }
      if (msg.type === 'ping') {
        if (!this.silent) ws.send(JSON.stringify({ type: 'pong' }));
        return;
      }
      if (msg.type === 'result') {
        this.logCall(msg.id, 'results');
        const key = JSON.stringify(msg.id ?? null);
        const settle = conn.calls.get(key);
        if (settle) settle(200, msg);
        return;
      }
      this.received.push(msg);
    });
    ws.on('close', () => {
      if (this.current === conn) this.current = null;
      for (const settle of [...conn.calls.values()])
        settle(502, { detail: 'the connection closed before the result came' });
    });
    ws.on('error', () => {});
  }

  // Sends a call down the link; `answer(status, body)` gets the result message.
  call(fields, answer) {
    const conn = this.current;
    if (!this.connected()) {
      answer(409, { detail: 'no computer is connected' });
      return;
    }
    const id = fields.id ?? `call-${this.nextCall++}`;
    const key = JSON.stringify(id);
    if (conn.calls.has(key)) {
      answer(409, { detail: 'a call with this id is still waiting for its result' });
      return;
    }
    const { timers } = this.cloud;
    let timer = null;
    const settle = (status, body) => {
      if (!conn.calls.has(key)) return;
      conn.calls.delete(key);
      clearTimeout(timer);
      timers.delete(timer);
      answer(status, body);
    };
    conn.calls.set(key, settle);
    timer = setTimeout(() => settle(504, { detail: `no result within ${CALL_TIMEOUT_MS / 1000} s` }), CALL_TIMEOUT_MS);
    timers.add(timer);
    const call = { type: 'call', id, tool: fields.tool, args: fields.args, run: fields.run, approved: fields.approved };
    this.logCall(id, 'sent');
    conn.ws.send(JSON.stringify(call));
  }
}

const askKey = (ask) => JSON.stringify(ask ?? null);

function answerWith(res) {
  return (status, body) => {
    if (!res.destroyed) sendJson(res, status, body);
  };
}

// Control routes; each gets {res, body, hands}.
export const handsDevRoutes = {
  'GET /__dev/hands': ({ res, hands }) => sendJson(res, 200, { connected: hands.connected(), hello: hands.lastHello }),

  'POST /__dev/hands/call': ({ res, body, hands }) => {
    const r = jsonBody(body);
    if (!r || typeof r !== 'object' || typeof r.tool !== 'string') {
      detail(res, 400, 'a call needs a tool name');
      return;
    }
    if (r.id !== undefined && (typeof r.id !== 'string' || r.id === '')) {
      detail(res, 400, 'a call id must be a text that is not empty');
      return;
    }
    hands.call(r, answerWith(res));
  },

  'GET /__dev/hands/received': ({ res, url, hands }) => {
    const type = url.searchParams.get('type');
    sendJson(
      res,
      200,
      hands.received.filter((m) => type === null || m.type === type),
    );
  },

  'GET /__dev/hands/calls': ({ res, hands }) => sendJson(res, 200, [...hands.callLog.values()]),

  // {file}: the record so far, and from now on each change, appended to that file; null stops it.
  'POST /__dev/hands/calls': ({ res, body, hands }) => {
    const r = jsonBody(body) ?? {};
    const file = r.file ?? null;
    if (file !== null && (typeof file !== 'string' || file === '')) {
      detail(res, 400, 'file must be a path, or null to stop');
      return;
    }
    try {
      hands.setCallFile(file);
    } catch (err) {
      detail(res, 400, `cannot write ${file}: ${err.message}`);
      return;
    }
    sendJson(res, 200, { file });
  },

  'GET /__dev/hands/asks': ({ res, hands }) => {
    const asks = hands.received
      .filter((m) => m.type === 'ask')
      .map((m) => ({ ...m, answered: hands.answered.has(askKey(m.ask)) ? hands.answered.get(askKey(m.ask)) : null }));
    sendJson(res, 200, asks);
  },

  // The user's answer to a question the computer asked: {"type":"answer",ask,ok}
  // with both values as they came (a test may send an ok that is no boolean).
  'POST /__dev/hands/answer': ({ res, body, hands }) => {
    const r = jsonBody(body);
    if (!r || typeof r !== 'object' || !('ask' in r) || !('ok' in r)) {
      detail(res, 400, 'an answer needs ask and ok');
      return;
    }
    if (!hands.connected()) {
      detail(res, 409, 'no computer is connected');
      return;
    }
    if (r.unasked !== true && !hands.received.some((m) => m.type === 'ask' && askKey(m.ask) === askKey(r.ask))) {
      detail(res, 404, 'the computer asked no such question (unasked: true sends it anyway)');
      return;
    }
    hands.answered.set(askKey(r.ask), r.ok);
    hands.current.ws.send(JSON.stringify({ type: 'answer', ask: r.ask, ok: r.ok }));
    sendJson(res, 200, { sent: true });
  },

  'POST /__dev/hands/close': ({ res, body, hands }) => {
    const r = jsonBody(body) ?? {};
    const code = r.code ?? null;
    if (code !== null && !sendableCloseCode(code)) {
      detail(res, 400, 'code must be a close code a server may send (1000-1014, 3000-4999), or null for none');
      return;
    }
    if (!hands.current) {
      detail(res, 409, 'no computer is connected');
      return;
    }
    if (code === null) hands.current.ws.close();
    else hands.current.ws.close(code);
    sendJson(res, 200, { closed: true });
  },

  'POST /__dev/hands/silence': ({ res, body, hands }) => {
    const r = jsonBody(body) ?? {};
    hands.silent = r.on === true;
    sendJson(res, 200, { silent: hands.silent });
  },

  'POST /__dev/hands/drop': ({ res, hands }) => {
    const had = Boolean(hands.current);
    if (hands.current) hands.current.ws.terminate();
    sendJson(res, 200, { dropped: had });
  },

  'POST /__dev/hands/refuse': ({ res, body, hands }) => {
    const r = jsonBody(body) ?? {};
    const status = r.status ?? null;
    if (
      status !== null &&
      status !== 0 &&
      !(Number.isInteger(status) && status >= 200 && status <= 599 && status !== 101)
    ) {
      detail(res, 400, 'status must be an HTTP status (200-599), or null to accept handshakes again');
      return;
    }
    hands.refuseStatus = status || null;
    sendJson(res, 200, { refusing: hands.refuseStatus });
  },
};
