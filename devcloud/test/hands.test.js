import assert from 'node:assert/strict';
import { once } from 'node:events';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { WebSocket } from 'ws';

import { startCloud } from './harness.js';

describe('/api/hands', () => {
  const { dev, signIn, connect } = startCloud();
  it('refuses a handshake without a live session and records every handshake', async () => {
    assert.equal((await connect(null)).status, 401);
    assert.equal((await connect('unknown')).status, 401);
    const token = await signIn();
    const c = await connect(token);
    assert.ok(c.ws);
    const handshakes = (await dev('/__dev/requests?path=/api/hands')).body;
    assert.equal(handshakes.length, 3);
    assert.equal(handshakes[2].headers.cookie, `tovix_session=${token}`);
    const state = (await dev('/__dev/hands')).body;
    assert.equal(state.connected, true);
    assert.equal(state.hello.device, 'lnx-0000000000000001');
    c.ws.close();
    await c.closed;
    const after = (await dev('/__dev/hands')).body;
    assert.equal(after.connected, false);
    assert.equal(after.hello.name, 'box', 'the last hello stays');
  });

  it('closes with 4400 when the first message is no hello, and answers pings unless silenced', async () => {
    const token = await signIn();
    const bad = await connect(token, { hello: false });
    bad.ws.send(JSON.stringify({ type: 'ping' }));
    assert.equal(await bad.closed, 4400);

    const c = await connect(token);
    c.ws.send('not json');
    c.ws.send(JSON.stringify({ type: 'ping' }));
    assert.deepEqual(await c.next(), { type: 'pong' });
    await dev('/__dev/hands/silence', 'POST', { on: true });
    c.ws.send(JSON.stringify({ type: 'ping' }));
    await new Promise((r) => setTimeout(r, 100));
    await dev('/__dev/hands/silence', 'POST', { on: false });
    c.ws.send(JSON.stringify({ type: 'ping' }));
    assert.deepEqual(await c.next(), { type: 'pong' }, 'exactly one pong after the silence');
  });

  it('sends a call and answers with its result, or says why not', async () => {
    assert.equal((await dev('/__dev/hands/call', 'POST', { tool: 'list_dir' })).status, 409);
    const c = await connect(await signIn());
    const pending = dev('/__dev/hands/call', 'POST', { tool: 'list_dir', args: { path: '.' }, approved: true });
    const call = await c.next();
    assert.deepEqual(Object.keys(call), ['type', 'id', 'tool', 'args', 'approved']);
    assert.equal(call.tool, 'list_dir');
    c.ws.send(JSON.stringify({ type: 'result', id: 'someone-else', ok: true, output: 'no' }));
    c.ws.send(JSON.stringify({ type: 'result', id: call.id, ok: true, output: 'a b' }));
    assert.deepEqual(await pending, { status: 200, body: { type: 'result', id: call.id, ok: true, output: 'a b' } });

    const lost = dev('/__dev/hands/call', 'POST', { tool: 'read_file' });
    await c.next();
    c.ws.terminate();
    assert.equal((await lost).status, 502);
    assert.equal((await dev('/__dev/hands/call', 'POST', {})).status, 400);
  });

  it('sends a call under the id given and counts every id sent and every result that came', async () => {
    const c = await connect(await signIn());
    assert.equal((await dev('/__dev/hands/call', 'POST', { tool: 'list_dir', id: 7 })).status, 400);
    assert.equal((await dev('/__dev/hands/call', 'POST', { tool: 'list_dir', id: '' })).status, 400);
    const pending = dev('/__dev/hands/call', 'POST', { tool: 'list_dir', id: 'soak-1' });
    assert.equal((await c.next()).id, 'soak-1');
    const again = await dev('/__dev/hands/call', 'POST', { tool: 'list_dir', id: 'soak-1' });
    assert.equal(again.status, 409, 'an id still waiting is not sent twice');
    c.ws.send(JSON.stringify({ type: 'result', id: 'soak-1', ok: true }));
    assert.equal((await pending).status, 200);
    // A second result for the same id, and one for an id never sent, are counted.
    c.ws.send(JSON.stringify({ type: 'result', id: 'soak-1', ok: true }));
    c.ws.send(JSON.stringify({ type: 'result', id: 'from-before', ok: true }));
    const numbered = dev('/__dev/hands/call', 'POST', { tool: 'read_file' });
    const call = await c.next();
    c.ws.send(JSON.stringify({ type: 'result', id: call.id, ok: true }));
    await numbered;
    assert.deepEqual((await dev('/__dev/hands/calls')).body, [
      { id: 'soak-1', sent: 1, results: 2 },
      { id: 'from-before', sent: 0, results: 1 },
      { id: call.id, sent: 1, results: 1 },
    ]);
    await dev('/__dev/reset', 'POST');
    assert.deepEqual((await dev('/__dev/hands/calls')).body, []);
  });

  it('appends the call record so far and every change after to a file', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'devcloud-calls-'));
    const file = join(dir, 'calls.jsonl');
    try {
      const c = await connect(await signIn());
      const first = dev('/__dev/hands/call', 'POST', { tool: 'list_dir', id: 'a' });
      await c.next();
      assert.equal((await dev('/__dev/hands/calls', 'POST', { file: 7 })).status, 400);
      assert.deepEqual((await dev('/__dev/hands/calls', 'POST', { file })).body, { file });
      c.ws.send(JSON.stringify({ type: 'result', id: 'a', ok: true }));
      await first;
      await dev('/__dev/hands/calls', 'POST', { file: null });
      const second = dev('/__dev/hands/call', 'POST', { tool: 'list_dir', id: 'b' });
      await c.next();
      c.ws.send(JSON.stringify({ type: 'result', id: 'b', ok: true }));
      await second;
      const lines = readFileSync(file, 'utf8')
        .trim()
        .split('\n')
        .map((l) => JSON.parse(l));
      assert.deepEqual(lines, [
        { id: 'a', sent: 1, results: 0 },
        { id: 'a', sent: 0, results: 1 },
      ]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('records what the computer sends and sends the answer to a question it asked', async () => {
    assert.equal((await dev('/__dev/hands/answer', 'POST', { ask: 'a1', ok: true })).status, 409);
    const token = await signIn();
    const c = await connect(token);
    c.ws.send(JSON.stringify({ type: 'ping' }));
    assert.deepEqual(await c.next(), { type: 'pong' });
    c.ws.send(JSON.stringify({ type: 'progress', id: 'call-1', text: '改 main.c' }));
    c.ws.send(JSON.stringify({ type: 'ask', id: 'call-1', ask: 'a1', what: '改外面的 notes.txt' }));
    c.ws.send(JSON.stringify({ type: 'result', id: 'call-9', ok: true }));
    let asks;
    for (let i = 0; i < 50 && !(asks = (await dev('/__dev/hands/asks')).body).length; i++)
      await new Promise((r) => setTimeout(r, 20));
    assert.deepEqual(asks, [{ type: 'ask', id: 'call-1', ask: 'a1', what: '改外面的 notes.txt', answered: null }]);
    assert.deepEqual(
      (await dev('/__dev/hands/received')).body.map((m) => m.type),
      ['progress', 'ask'],
    );
    assert.deepEqual((await dev('/__dev/hands/received?type=progress')).body, [
      { type: 'progress', id: 'call-1', text: '改 main.c' },
    ]);

    assert.equal((await dev('/__dev/hands/answer', 'POST', { ask: 'nope', ok: true })).status, 404);
    assert.equal((await dev('/__dev/hands/answer', 'POST', { ask: 'a1' })).status, 400);
    assert.deepEqual((await dev('/__dev/hands/answer', 'POST', { ask: 'a1', ok: true })).body, { sent: true });
    assert.deepEqual(await c.next(), { type: 'answer', ask: 'a1', ok: true });
    assert.equal((await dev('/__dev/hands/asks')).body[0].answered, true);
    // Values that are no boolean, and questions never asked, go out as given when told to.
    await dev('/__dev/hands/answer', 'POST', { ask: 7, ok: 'yes', unasked: true });
    assert.deepEqual(await c.next(), { type: 'answer', ask: 7, ok: 'yes' });
  });

  it('closes with a given code or none, drops the connection, and a newer one pushes the older out', async () => {
    const token = await signIn();
    for (const [code, seen] of [
      [4401, 4401],
      [null, 1005],
    ]) {
      const c = await connect(token);
      assert.equal((await dev('/__dev/hands/close', 'POST', { code })).status, 200);
      assert.equal(await c.closed, seen);
    }
    assert.equal((await dev('/__dev/hands/close', 'POST', { code: 1006 })).status, 400);

    const c = await connect(token);
    assert.equal((await dev('/__dev/hands/drop', 'POST')).body.dropped, true);
    assert.equal(await c.closed, 1006);

    const older = await connect(token);
    const newer = await connect(token);
    assert.equal(await older.closed, 4409);
    assert.equal((await dev('/__dev/hands')).body.connected, true);
    newer.ws.close();
  });

  it('refuses the next handshakes with a status until told to stop', async () => {
    const token = await signIn();
    await dev('/__dev/hands/refuse', 'POST', { status: 404 });
    assert.equal((await connect(token)).status, 404);
    assert.equal((await connect(token)).status, 404);
    assert.equal((await dev('/__dev/hands/refuse', 'POST', { status: 'x' })).status, 400);
    await dev('/__dev/hands/refuse', 'POST', { status: null });
    const c = await connect(token);
    assert.ok(c.ws);
    c.ws.close();
  });
});

describe('/api/hands under --signed-in', () => {
  const { connect } = startCloud({ signedIn: true });
  it('takes a token it does not know as the test account (a restarted devcloud)', async () => {
    const c = await connect('from-before-a-restart');
    assert.ok(c.ws);
    c.ws.close();
    assert.equal((await connect(null)).status, 401);
  });
});

describe('/__dev/echo', () => {
  const { url } = startCloud();
  it('sends every message back as it came', async () => {
    const ws = new WebSocket(url('/__dev/echo').replace('http', 'ws'));
    await once(ws, 'open');
    ws.send('hello');
    const [data, binary] = await once(ws, 'message');
    assert.equal(data.toString(), 'hello');
    assert.equal(binary, false);
    ws.close();
  });
});
