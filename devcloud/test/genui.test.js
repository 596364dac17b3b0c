import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { startCloud } from './harness.js';

describe('live-interface blocks', () => {
  const { client, dev } = startCloud({ signedIn: true });
  const { call, ok } = client();

  // A chat of the report folder with two messages (seq 1 and 2).
  async function chatWithReply() {
    const folder = (await ok('GET', '/api/space/projects')).items[0].id;
    const chat = (await ok('GET', `/api/space/chat?project=${folder}`)).taskId;
    await dev('/__dev/space/messages', 'POST', {
      project: folder,
      chat,
      messages: [
        { author: 'you', text: '算一下' },
        { author: 'tovix', text: '```ui\nroot = Card([])\n```' },
      ],
    });
    const scope = `project=${folder}&chat=${chat}`;
    const messages = async () => (await ok('GET', `/api/space/chat?${scope}`)).messages;
    return { folder, chat, scope, messages };
  }

  it('keeps state per message and block and echoes it with the messages', async () => {
    const { scope, messages } = await chatWithReply();
    await ok('PUT', `/api/space/ui/state?${scope}`, { seq: 2, block: 0, state: { n: 1 }, initial: { n: 0 } });
    await ok('PUT', `/api/space/ui/state?${scope}`, { seq: 2, block: 1, state: { m: 2 }, initial: {} });
    await ok('PUT', `/api/space/ui/state?${scope}`, { seq: 2, block: 0, state: { n: 5 }, initial: { n: 0 } });
    const [mine, reply] = await messages();
    assert.equal(mine.uiState, undefined);
    assert.deepEqual(reply.uiState, { 0: { n: 5 }, 1: { m: 2 } });
    const other = (await ok('GET', '/api/space/chat')).messages;
    assert.ok(
      other.every((m) => m.uiState === undefined),
      'another chat keeps its own',
    );
    for (const bad of [
      { block: 0, state: {} },
      { seq: 2, block: -1, state: {} },
      { seq: 2, block: 0, state: [1] },
    ])
      assert.equal((await call('PUT', `/api/space/ui/state?${scope}`, bad)).status, 422, JSON.stringify(bad));
  });

  it('answers the read-only queries it knows, and 404 for any other name', async () => {
    const data = await ok('POST', '/api/space/ui/query', { name: 'schedules.list', args: {} });
    assert.ok(Array.isArray(data.data.items) && data.data.items.length > 0);
    assert.ok(data.data.items.every((s) => s.history === undefined));
    for (const name of ['reminder.add', 'toString', '__proto__'])
      assert.equal((await call('POST', '/api/space/ui/query', { name, args: {} })).status, 404, name);
  });

  it('answers tool actions as told: waiting until settled, one record per id, echoed with the message', async () => {
    const { scope, messages } = await chatWithReply();
    const action = { id: 'a-1', seq: 2, block: 0, tool: 'reminder.add', args: { text: '买菜' }, node: 'main' };
    assert.deepEqual(await ok('POST', `/api/space/ui/action?${scope}`, action), { status: 'done', result: '办好了' });

    await dev('/__dev/space/ui/action', 'POST', { status: 'waiting', result: '等你批准' });
    const waiting = { ...action, id: 'a-2', node: 'form' };
    assert.deepEqual(await ok('POST', `/api/space/ui/action?${scope}`, waiting), {
      status: 'waiting',
      result: '等你批准',
    });
    assert.equal((await ok('GET', '/api/space/ui/action/a-2')).status, 'waiting');
    const settled = await dev('/__dev/space/ui/action/a-2', 'POST', { status: 'done', result: '加好了' });
    assert.equal(settled.status, 200);
    assert.deepEqual(await ok('GET', '/api/space/ui/action/a-2'), { status: 'done', result: '加好了' });
    // The same id again is the same record, whatever the answer set now.
    await dev('/__dev/space/ui/action', 'POST', { status: 'failed', result: '不行' });
    assert.deepEqual(await ok('POST', `/api/space/ui/action?${scope}`, waiting), { status: 'done', result: '加好了' });

    assert.deepEqual((await messages())[1].uiActions, {
      0: {
        main: { id: 'a-1', status: 'done', result: '办好了' },
        form: { id: 'a-2', status: 'done', result: '加好了' },
      },
    });
    assert.equal((await call('GET', '/api/space/ui/action/nope')).status, 404);
    assert.equal((await dev('/__dev/space/ui/action/nope', 'POST', { status: 'done' })).status, 404);
    assert.equal((await dev('/__dev/space/ui/action', 'POST', { status: 'maybe' })).status, 400);
    for (const id of ['', 'a b', 'x'.repeat(65), 'a/b'])
      assert.equal((await call('POST', `/api/space/ui/action?${scope}`, { ...action, id })).status, 422, id);
  });

  it('takes error reports (seen in the request log), and fails once when told', async () => {
    const { scope } = await chatWithReply();
    const report = { seq: 2, block: 0, errors: [{ line: 2, message: '括号没有关上' }] };
    await dev('/__dev/reply', 'POST', { method: 'POST', path: '/api/space/ui/error', status: 500, times: 1 });
    assert.equal((await call('POST', `/api/space/ui/error?${scope}`, report)).status, 500);
    assert.equal((await call('POST', `/api/space/ui/error?${scope}`, report)).status, 204);
    const seen = (await dev('/__dev/requests')).body.filter((r) => r.path.startsWith('/api/space/ui/error'));
    assert.equal(seen.length, 2);
    assert.deepEqual(JSON.parse(seen[1].body), report);
    assert.equal((await call('POST', `/api/space/ui/error?${scope}`, { seq: 2, block: 0 })).status, 422);
  });

  it('stores the fixture image where a reply can show it', async () => {
    const { folder } = await chatWithReply();
    const put = await dev('/__dev/space/image', 'POST', { project: folder, path: '图/柱状图.png' });
    assert.equal(put.status, 200);
    const got = await call(
      'GET',
      `/api/space/projects/${folder}/preview/${encodeURIComponent('图')}/${encodeURIComponent('柱状图.png')}`,
    );
    assert.equal(got.status, 200);
    assert.equal(got.res.headers.get('content-type'), 'image/png');
    assert.deepEqual([...got.body.subarray(1, 4)], [...Buffer.from('PNG')]);
    assert.equal((await dev('/__dev/space/image', 'POST', { path: '../x.png' })).status, 400);
  });
});
