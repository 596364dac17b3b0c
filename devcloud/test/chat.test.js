import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { startCloud } from './harness.js';

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// The data lines of a stream so far, parsed.
const events = (stream) =>
  Buffer.concat(stream.pieces)
    .toString('utf8')
    .split('\n')
    .filter((l) => l.startsWith('data: '))
    .map((l) => JSON.parse(l.slice(6)));

async function until(check, ms = 3000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const v = await check();
    if (v) return v;
    await pause(20);
  }
  return check();
}

describe('the chat page', () => {
  const { client, dev, openStream, url } = startCloud({ signedIn: true });
  const { call, ok } = client();

  // A signed-in stream of one chat (the cookie of the client's session).
  const chatStream = async (chat) => {
    const { cookie } = await call('GET', '/api/auth/me');
    const res = await fetch(url(`/api/space/stream?chat=${chat}`), {
      headers: { accept: 'text/event-stream', cookie },
    });
    const pieces = [];
    const reader = res.body.getReader();
    (async () => {
      for (;;) {
        const { done, value } = await reader.read().catch(() => ({ done: true }));
        if (done) return;
        pieces.push(Buffer.from(value));
      }
    })();
    return { res, pieces, close: () => reader.cancel().catch(() => {}) };
  };

  it('answers a scripted turn: steps while busy, then start and deltas on that chat only, then the reply', async () => {
    const desk = await ok('GET', '/api/space/chat');
    const other = (await ok('POST', '/api/space/chats', { text: '' })).id;
    const otherChat = (await ok('GET', `/api/space/chat?project=${other}`)).taskId;
    const turn = await dev('/__dev/space/turn', 'POST', {
      steps: ['查一下天气', { text: '看看日历', data: { tool: 'calendar' } }],
      reply: '明天晴。',
      pieces: ['明天', '晴。'],
      gapMs: 40,
    });
    assert.deepEqual(turn.body, { chat: desk.taskId });
    await ok('POST', '/api/space/chat', { text: '明天天气怎样' });
    const busy = await ok('GET', '/api/space/chat');
    assert.deepEqual(
      [busy.busy, busy.live.map((s) => s.text), busy.working.doing],
      [true, ['查一下天气'], '查一下天气'],
    );

    const mine = await chatStream(desk.taskId);
    const theirs = await chatStream(otherChat);
    const done = await until(async () => {
      const v = await ok('GET', '/api/space/chat');
      return !v.busy && v;
    });
    assert.deepEqual(
      done.messages.slice(-2).map((m) => [m.author, m.text]),
      [
        ['you', '明天天气怎样'],
        ['tovix', '明天晴。'],
      ],
    );
    assert.deepEqual(events(mine), [
      { type: 'start' },
      { type: 'delta', text: '明天' },
      { type: 'delta', text: '晴。' },
    ]);
    assert.deepEqual(events(theirs), [], 'another chat hears nothing');
    // The next sentence is answered the ordinary way again.
    await ok('POST', '/api/space/chat', { text: '好' });
    assert.equal((await ok('GET', '/api/space/chat')).messages.at(-1).text, '收到：好');
    mine.close();
    theirs.close();
  });

  it("shows a scripted turn's sub-tasks and phase only while it runs, and keeps the fields of fixture messages", async () => {
    const helpers = [
      { id: 'a', goal: '查航班', status: 'running', doing: '打开网站', seconds: 12 },
      { goal: '订酒店', status: 'done', seconds: 3 },
    ];
    await dev('/__dev/space/turn', 'POST', {
      steps: ['想一想'],
      reply: '好了。',
      gapMs: 40,
      helpers,
      phase: 'retrying',
    });
    await ok('POST', '/api/space/chat', { text: '帮我安排出差' });
    const busy = await ok('GET', '/api/space/chat');
    assert.deepEqual(
      [busy.phase, busy.helpers],
      ['retrying', [helpers[0], { id: 'h2', goal: '订酒店', status: 'done', seconds: 3 }]],
    );
    const stream = await chatStream(busy.taskId);
    const done = await until(async () => {
      const v = await ok('GET', '/api/space/chat');
      return !v.busy && v;
    });
    assert.deepEqual([done.phase, done.helpers], [undefined, []]);
    stream.close();

    const from = { projectId: 'p1', chatId: 't1', title: '报价' };
    await dev('/__dev/space/messages', 'POST', {
      messages: [
        { author: 'you', text: '在吗', via: 'wechat', viaGroup: '家', merged: true, secret: 1 },
        { kind: 'dispatch', text: '整理报价', from, events: [{ text: '读表', at: 1 }], replies: ['好'] },
      ],
    });
    const view = await ok('GET', '/api/space/chat');
    assert.deepEqual(
      view.messages.map(({ at: _at, ...m }) => m),
      [
        { seq: 1, author: 'you', text: '在吗', via: 'wechat', viaGroup: '家', merged: true },
        {
          seq: 2,
          author: 'tovix',
          kind: 'dispatch',
          text: '整理报价',
          from,
          events: [{ text: '读表', at: 1 }],
          replies: ['好'],
        },
      ],
    );
  });

  it('asks about a filing until it is answered, and says where the chat lives', async () => {
    const { chat } = (
      await dev('/__dev/space/messages', 'POST', { messages: [], filed: { folderId: 'p9', folderName: '装修' } })
    ).body;
    assert.deepEqual((await ok('GET', '/api/space/chat')).filed, { folderId: 'p9', folderName: '装修' });
    const answer = await ok('POST', `/api/space/threads/${chat}/filed`, { right: false });
    assert.equal(answer.right, false);
    assert.equal(answer.chatId, chat);
    assert.equal(typeof answer.projectId, 'string');
    assert.equal((await ok('GET', '/api/space/chat')).filed, undefined);
  });

  it('puts the waiting questions it is given in the desk chat, and takes their answer', async () => {
    const desk = await ok('GET', '/api/space/chat');
    const question = { type: 'question', questions: [{ id: 'q1', question: '去哪？', choices: ['北京', '上海'] }] };
    assert.equal((await dev('/__dev/space', 'POST', { needs: [question] })).status, 200);
    const line = await ok('GET', `/api/space/needs?project=${desk.projectId}&thread=1&chat=${desk.taskId}`);
    assert.deepEqual(
      line.items.map((n) => [n.id, n.type, n.questions]),
      [['n-set-1', 'question', question.questions]],
    );
    await ok('POST', '/api/space/needs/n-set-1/answer', { answers: { q1: '北京' } });
    assert.deepEqual((await ok('GET', '/api/space/needs')).items, []);
  });

  it('stops a turn without an answer, changes the topic, and refuses a stream without a chat', async () => {
    await dev('/__dev/space/turn', 'POST', { steps: ['想一想'], reply: '不该出现', gapMs: 20 });
    await ok('POST', '/api/space/chat', { text: '慢慢想' });
    const before = (await ok('GET', '/api/space/chat')).messages.length;
    const stream = await chatStream((await ok('GET', '/api/space/chat')).taskId);
    await ok('POST', '/api/space/chat/stop');
    await pause(200);
    const view = await ok('GET', '/api/space/chat');
    assert.deepEqual([view.busy, view.live, view.messages.length], [false, [], before]);
    assert.ok(!events(stream).some((e) => e.type === 'delta'), 'no piece after the stop');
    stream.close();

    await ok('POST', '/api/space/chat/topic');
    assert.deepEqual(
      (({ author, kind, text }) => ({ author, kind, text }))((await ok('GET', '/api/space/chat')).messages.at(-1)),
      { author: 'tovix', kind: 'topic', text: '换了个话题' },
    );
    assert.equal((await call('GET', '/api/space/stream')).status, 422);
    const anonymous = await openStream('/api/space/stream?chat=x');
    assert.equal(anonymous.res.statusCode, 200, 'signed in as the first account under --signed-in');
  });

  it('stores numbered or given messages, paged back 50 at a time', async () => {
    const folder = (await ok('GET', '/api/space/projects')).items[0].id;
    const cases = [
      [{ count: 49 }, 49, []],
      [{ count: 50 }, 50, []],
      [{ count: 53 }, 50, [1, 2, 3]],
    ];
    for (const [set, shown, older] of cases) {
      assert.equal((await dev('/__dev/space/messages', 'POST', { project: folder, ...set })).status, 200);
      const view = await ok('GET', `/api/space/chat?decisions=1&project=${folder}`);
      assert.equal(view.messages.length, shown, JSON.stringify(set));
      const first = view.messages[0].seq;
      const page = await ok('GET', `/api/space/chat?decisions=1&project=${folder}&before=${first}&limit=50`);
      assert.deepEqual(
        page.messages.map((m) => m.seq),
        older,
      );
    }
    await dev('/__dev/space/messages', 'POST', {
      project: folder,
      messages: [{ author: 'you', text: '在吗' }, { text: '在。' }],
    });
    const view = await ok('GET', `/api/space/chat?project=${folder}`);
    assert.deepEqual(
      view.messages.map((m) => [m.seq, m.author, m.text]),
      [
        [1, 'you', '在吗'],
        [2, 'tovix', '在。'],
      ],
    );
    for (const bad of [{ project: folder }, { chat: 'nope', count: 1 }]) {
      assert.ok((await dev('/__dev/space/messages', 'POST', bad)).status >= 400, JSON.stringify(bad));
    }
    assert.equal((await dev('/__dev/space/turn', 'POST', { steps: [] })).status, 400, 'a turn needs its reply');
  });

  it('names a part that a canned answer took but never stored', async () => {
    await dev('/__dev/reply', 'POST', { method: 'POST', path: '/api/space/files/parts', body: { ok: true }, times: 1 });
    await ok('POST', '/api/space/files/parts?upload=u&index=0', Buffer.from('ab'));
    await ok('POST', '/api/space/files/parts?upload=u&index=1', Buffer.from('cd'));
    const missing = await call('POST', '/api/space/files/assemble', { upload: 'u', parts: 2, name: 'x.bin' });
    assert.deepEqual([missing.status, missing.body.detail], [409, '少了第 1 块，再传一次']);
  });
});
