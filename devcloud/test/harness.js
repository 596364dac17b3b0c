// What every test file of devcloud uses: a stand-in started for the enclosing
// describe block (or the whole file) and stopped after it, back to a fresh
// start before each test, with helpers for the cloud API, the control API,
// event streams and the device link.
import assert from 'node:assert/strict';
import http from 'node:http';
import { once } from 'node:events';
import { after, before, beforeEach } from 'node:test';
import { WebSocket } from 'ws';

import { Devcloud } from '../src/server.js';

export const TEST_LOGIN = { email: 'test@tovix.test', password: 'tovix-test' };

// The session token a reply sets, if any.
export function sessionFrom(res) {
  for (const c of res.headers.getSetCookie()) {
    const m = /^tovix_session=([^;]*)/.exec(c);
    if (m) return m[1];
  }
  return undefined;
}

// A Devcloud made with `options`, listening from before the first test of the
// block to after its last.
export function startCloud(options = {}) {
  const cloud = new Devcloud(options);
  let base = '';
  before(async () => {
    base = await cloud.listen(0);
  });
  after(() => cloud.close());
  beforeEach(() => cloud.reset());
  const url = (path) => base + path;

  // A call of the cloud API. `value`: FormData, a Buffer or a string as it is,
  // anything else as JSON. `cookie`: the Cookie header to send. Answers
  // {status, body, cookie, res}: the body parsed when it is JSON, else its
  // bytes; the cookie the reply set for the session, else the one sent.
  async function call(method, path, value, cookie, headers = {}) {
    const init = { method, headers: { ...headers } };
    if (cookie) init.headers.cookie = cookie;
    if (value instanceof FormData || Buffer.isBuffer(value) || typeof value === 'string') init.body = value;
    else if (value !== undefined) {
      init.body = JSON.stringify(value);
      init.headers['content-type'] = 'application/json';
    }
    const res = await fetch(url(path), init);
    const set = res.headers.getSetCookie().find((c) => c.startsWith('tovix_session='));
    const type = res.headers.get('content-type') ?? '';
    const body = type.includes('json') ? await res.json() : Buffer.from(await res.arrayBuffer());
    return { status: res.status, body, cookie: set ? set.split(';')[0] : cookie, res };
  }

  // A client that keeps the session cookie replies set, forgotten before each test.
  function client() {
    let cookie = '';
    beforeEach(() => {
      cookie = '';
    });
    const keep = async (method, path, value, headers) => {
      const r = await call(method, path, value, cookie, headers);
      cookie = r.cookie ?? '';
      return r;
    };
    // The body of a call that must succeed.
    const ok = async (method, path, value) => {
      const r = await keep(method, path, value);
      assert.ok(r.status < 300, `${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
      return r.body;
    };
    return { call: keep, ok };
  }

  // A call of the control API: {status, body}, the body parsed as JSON.
  const dev = (path, method = 'GET', value) =>
    fetch(url(path), { method, body: value === undefined ? undefined : JSON.stringify(value) }).then(async (r) => ({
      status: r.status,
      body: await r.json(),
    }));

  // Signs in with a password; answers the session token.
  const signIn = async (login = TEST_LOGIN) => sessionFrom((await call('POST', '/api/auth/login', login)).res);

  // An event stream of `path`: its response and what arrives, piece by piece;
  // `ended` says "end" for an ended body, "broken" for a cut connection.
  async function openStream(path) {
    const req = http.get(url(path), { headers: { accept: 'text/event-stream' } });
    const [res] = await once(req, 'response');
    const pieces = [];
    res.on('data', (c) => pieces.push(Buffer.from(c)));
    const ended = new Promise((resolve) => {
      res.on('end', () => resolve(res.complete ? 'end' : 'broken'));
      res.on('aborted', () => resolve('broken'));
      res.on('error', () => resolve('broken'));
    });
    return { res, pieces, ended };
  }

  // A computer on the device link with the session `token`: the WebSocket, its
  // received messages one by one (`next`) and the close code; after the hello
  // unless `hello` is false. A refused handshake answers {status}.
  async function connect(token, { hello = true } = {}) {
    const ws = new WebSocket(base.replace('http', 'ws') + '/api/hands', {
      headers: token ? { cookie: `tovix_session=${token}` } : {},
    });
    const inbox = [];
    const waiters = [];
    ws.on('message', (data) => {
      const msg = JSON.parse(data.toString());
      const w = waiters.shift();
      if (w) w(msg);
      else inbox.push(msg);
    });
    const next = () => (inbox.length ? Promise.resolve(inbox.shift()) : new Promise((r) => waiters.push(r)));
    const opened = await Promise.race([
      once(ws, 'open').then(() => null),
      once(ws, 'unexpected-response').then(([, res]) => res),
    ]);
    if (opened) return { status: opened.statusCode };
    if (hello) {
      ws.send(JSON.stringify({ type: 'hello', device: 'lnx-0000000000000001', name: 'box', kind: 'linux', tools: [] }));
      assert.deepEqual(await next(), { type: 'welcome', prefix: 'hands/lnx-0000000000000001/' });
    }
    return { ws, next, closed: once(ws, 'close').then(([code]) => code) };
  }

  return { cloud, url, call, client, dev, signIn, openStream, connect };
}
