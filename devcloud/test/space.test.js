import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';

import { Devcloud } from '../src/server.js';
import { startCloud } from './harness.js';

describe('folders and chats', () => {
  const { client } = startCloud({ signedIn: true });
  const { call, ok } = client();
  it('lists, creates, changes, archives and deletes folders', async () => {
    const { items } = await ok('GET', '/api/space/projects');
    assert.deepEqual(
      items.map((f) => f.name),
      ['季度报告', '周末去杭州'],
    );
    const made = await ok('POST', '/api/space/projects', { name: '装修', kind: 'project', brief: '厨房' });
    await ok('PATCH', `/api/space/projects/${made.id}`, { name: '装修新家', pinned: true });
    assert.equal((await ok('GET', '/api/space/projects')).items[0].name, '装修新家');
    assert.deepEqual(
      (await ok('GET', '/api/space/projects?q=装修')).items.map((f) => f.id),
      [made.id],
    );
    await ok('POST', `/api/space/projects/${made.id}/archive`);
    assert.deepEqual(
      (await ok('GET', '/api/space/projects?archived=true')).items.map((f) => f.id),
      [made.id],
    );
    assert.equal((await call('DELETE', `/api/space/projects/${made.id}?confirm=装修`)).status, 400);
    assert.equal(
      (await call('DELETE', `/api/space/projects/${made.id}?confirm=${encodeURIComponent('装修新家')}`)).status,
      204,
    );
    assert.equal((await call('GET', `/api/space/projects/${made.id}`)).status, 404);
  });

  it('answers bad requests with the statuses and detail shapes the page reads', async () => {
    const cases = [
      [
        'POST',
        '/api/space/projects',
        { name: 'x'.repeat(81) },
        422,
        (d) =>
          d.detail[0].type === 'string_too_long' &&
          d.detail[0].ctx.max_length === 80 &&
          d.detail[0].loc.join('.') === 'body.name',
      ],
      ['POST', '/api/space/projects', {}, 422, (d) => d.detail[0].type === 'missing'],
      ['POST', '/api/space/projects', '{not json', 422, (d) => d.detail[0].type === 'json_invalid'],
      ['GET', '/api/space/projects/nope', undefined, 404, (d) => d.detail === 'Not Found'],
      ['PUT', '/api/space/projects', undefined, 405, (d) => d.detail === 'Method Not Allowed'],
      ['GET', '/api/space/away?since=abc', undefined, 422, (d) => typeof d.detail === 'string'],
    ];
    for (const [method, path, body, status, check] of cases) {
      const headers = typeof body === 'string' ? { 'content-type': 'application/json' } : {};
      const r = await call(method, path, body, headers);
      assert.equal(r.status, status, `${method} ${path}`);
      assert.ok(check(r.body), `${method} ${path}: ${JSON.stringify(r.body)}`);
    }
  });

  it('keeps a conversation with the assistant and pages it back', async () => {
    const folder = (await ok('GET', '/api/space/projects')).items[0];
    for (let i = 1; i <= 30; i++) await ok('POST', `/api/space/chat?project=${folder.id}`, { text: `第${i}句` });
    const view = await ok('GET', `/api/space/chat?decisions=1&project=${folder.id}`);
    assert.equal(view.messages.length, 50);
    assert.deepEqual(view.messages.at(-1), { ...view.messages.at(-1), author: 'tovix', text: '收到：第30句' });
    const older = await ok(
      'GET',
      `/api/space/chat?decisions=1&project=${folder.id}&before=${view.messages[0].seq}&limit=5`,
    );
    assert.deepEqual(
      older.messages.map((m) => m.seq),
      [8, 9, 10, 11, 12],
    );
    const redo = view.messages.at(-2).seq;
    await ok('POST', `/api/space/chat/redo?project=${folder.id}`, { seq: redo, text: '换个说法' });
    const after = await ok('GET', `/api/space/chat?project=${folder.id}&limit=2`);
    assert.deepEqual(
      after.messages.map((m) => m.text),
      ['换个说法', '收到：换个说法'],
    );
    const text = await call('GET', `/api/space/chat/export?project=${folder.id}`);
    assert.match(text.body.toString(), /你：换个说法\n\nTovix：收到：换个说法\n$/);
  });

  it('moves a folder to this computer and back through the outbox', async () => {
    const folder = (await ok('GET', '/api/space/projects')).items[1];
    const chat = (await ok('GET', `/api/space/projects/${folder.id}/threads`)).items[0].id;
    const scope = `project=${folder.id}&chat=${chat}&device=lnx-devcloud-1`;
    assert.equal((await call('POST', `/api/space/projects/${folder.id}/to_local`, { device: 'nope' })).status, 422);
    assert.deepEqual(await ok('POST', `/api/space/projects/${folder.id}/to_local`, { device: 'lnx-devcloud-1' }), {
      ok: true,
      lost: [],
    });

    const outbox = await ok('GET', `/api/space/chat/outbox?${scope}`);
    assert.deepEqual(
      {
        running: outbox.running,
        ran: outbox.ran,
        seq: outbox.seq,
        first: outbox.items[0].seq,
        roles: outbox.items.map((r) => r.role),
      },
      { running: false, ran: true, seq: 2, first: 1, roles: ['user', 'assistant'] },
    );
    assert.equal((await call('POST', `/api/space/chat/outbox/ack?${scope}`, { seq: 1 })).status, 409);
    await ok('POST', `/api/space/chat/outbox/ack?${scope}`, { seq: 2 });
    assert.deepEqual((await ok('GET', `/api/space/chat/outbox?${scope}`)).items, []);
    assert.deepEqual((await ok('GET', `/api/space/chat?decisions=1&project=${folder.id}`)).messages, []);

    // A sentence without the transcript, or with an old one, is refused; with it, it runs.
    assert.equal(
      (await call('POST', `/api/space/chat?project=${folder.id}&chat=${chat}`, { text: '接着说' })).status,
      409,
    );
    assert.equal(
      (
        await call('POST', `/api/space/chat?project=${folder.id}&chat=${chat}`, {
          text: '接着说',
          transcript: outbox.items.slice(0, 1),
        })
      ).status,
      409,
    );
    await ok('POST', `/api/space/chat?project=${folder.id}&chat=${chat}`, {
      text: '接着说',
      transcript: outbox.items,
    });
    const next = await ok('GET', `/api/space/chat/outbox?${scope}`);
    assert.deepEqual(
      next.items.map((r) => r.seq),
      [1, 2, 3, 4],
    );
    assert.equal(next.items[3].content, '收到：接着说');

    const rendered = await ok('POST', `/api/space/chat/render?decisions=1&${scope}`, {
      transcript: next.items,
      before: 4,
      limit: 2,
    });
    assert.deepEqual(
      rendered.messages.map((m) => [m.seq, m.author]),
      [
        [2, 'tovix'],
        [3, 'you'],
      ],
    );

    assert.equal(
      (await call('POST', `/api/space/projects/${folder.id}/to_cloud?device=other`, { chats: {} })).status,
      409,
    );
    await ok('POST', `/api/space/projects/${folder.id}/to_cloud?device=lnx-devcloud-1`, {
      chats: { [chat]: next.items },
    });
    const back = await ok('GET', `/api/space/chat?project=${folder.id}`);
    assert.deepEqual(
      back.messages.map((m) => m.text),
      ['帮我看看周六去杭州的高铁', '收到：帮我看看周六去杭州的高铁', '接着说', '收到：接着说'],
    );
    assert.equal((await call('GET', `/api/space/chat/outbox?${scope}`)).status, 409);
  });
});

describe('waiting items and decisions', () => {
  const { client, dev } = startCloud({ signedIn: true });
  const { call, ok } = client();
  it('decides a waiting item into the log and pages the log', async () => {
    const todo = await ok('GET', '/api/space/todo');
    assert.equal(todo.counts.waiting, 2);
    const need = todo.waiting[0];
    assert.equal((await ok('GET', `/api/space/needs?project=${need.projectId}`)).items.length, 1);
    await ok('POST', `/api/space/needs/${need.id}/approve`, { note: '', via: 'app' });
    assert.equal((await call('POST', `/api/space/needs/${need.id}/approve`, {})).status, 404);
    assert.equal((await ok('GET', '/api/space/todo')).counts.waiting, 1);

    const first = await ok('GET', '/api/space/decisions?limit=50');
    assert.equal(first.items[0].id, need.id);
    assert.equal(first.more, true);
    const second = await ok('GET', `/api/space/decisions?limit=50&before=${first.items.at(-1).decidedAt}`);
    assert.equal(first.items.length + second.items.length, 61);
    assert.equal(second.more, false);
  });

  it('takes its waiting items from the control API and keeps a policy sent with a decision', async () => {
    const needs = [
      { id: 'w1', type: 'approval', kind: 'tool', title: '跑测试', projectId: 'p1' },
      { id: 'w2', type: 'approval', kind: 'spend', amountCents: 1250, projectId: 'p1' },
    ];
    assert.equal((await dev('/__dev/space', 'POST', { needs })).status, 200);
    assert.equal((await dev('/__dev/space', 'POST', { needs: 'w1' })).status, 400);
    const listed = (await ok('GET', '/api/space/needs?project=p1')).items;
    assert.deepEqual(
      listed.map((n) => n.id),
      ['w1', 'w2'],
    );
    assert.equal(typeof listed[0].at, 'number');
    assert.equal((await ok('GET', '/api/space/defaults')).defaults.policy, 'all');
    await ok('POST', '/api/space/needs/w1/approve', { note: '', via: 'app' });
    assert.equal((await ok('GET', '/api/space/defaults')).defaults.policy, 'all');
    await ok('POST', '/api/space/needs/w2/reject', { note: '太贵', via: 'app', policy: 'spend_and_irreversible' });
    assert.equal((await ok('GET', '/api/space/defaults')).defaults.policy, 'spend_and_irreversible');
    assert.equal((await ok('GET', '/api/space/decisions?limit=1')).items[0].reason, '太贵');
  });
});

describe('the decisions log by kind', () => {
  const { client } = startCloud({ signedIn: true });
  const { ok } = client();
  it('filters by kind and sums approved spending on the first page only', async () => {
    const first = await ok('GET', '/api/space/decisions?limit=50');
    // Fifteen approved spending cards of ¥12.50 among the seeded sixty.
    assert.equal(first.spendCents, 15 * 1250);
    const second = await ok('GET', `/api/space/decisions?limit=50&before=${first.items.at(-1).decidedAt}`);
    assert.equal('spendCents' in second, false);
    for (const kind of ['spend', 'send', 'delete']) {
      const page = await ok('GET', `/api/space/decisions?limit=50&kind=${kind}`);
      assert.equal(page.items.length, 20, kind);
      assert.ok(
        page.items.every((d) => d.kind === kind && typeof d.text === 'string'),
        kind,
      );
    }
    assert.deepEqual((await ok('GET', '/api/space/decisions?kind=approval')).items, []);
  });
});

describe('files', () => {
  const { client, dev } = startCloud({ signedIn: true });
  const { call, ok } = client();
  it('uploads in one piece and in parts, naming a missing part', async () => {
    const folder = (await ok('GET', '/api/space/projects')).items[0].id;
    const form = new FormData();
    form.append('file', new Blob(['你好']), '问候.txt');
    await ok('POST', `/api/space/files?project=${folder}`, form);
    const text = await call('GET', `/api/space/projects/${folder}/preview/${encodeURIComponent('问候.txt')}`);
    assert.equal(text.body.toString(), '你好');

    await ok('POST', '/api/space/files/parts?upload=u1&index=0', Buffer.from('ab'));
    await ok('POST', '/api/space/files/parts?upload=u1&index=2', Buffer.from('ef'));
    const missing = await call('POST', `/api/space/files/assemble?project=${folder}`, {
      upload: 'u1',
      parts: 3,
      name: '大.bin',
    });
    assert.deepEqual([missing.status, missing.body.detail], [409, '少了第 2 块，再传一次']);
    await ok('POST', '/api/space/files/parts?upload=u1&index=1', Buffer.from('cd'));
    assert.equal(
      (await ok('POST', `/api/space/files/assemble?project=${folder}`, { upload: 'u1', parts: 3, name: '大.bin' }))
        .size,
      6,
    );
    assert.equal(
      (await call('GET', `/api/space/files/${encodeURIComponent('大.bin')}?project=${folder}`)).body.toString(),
      'abcdef',
    );
  });

  it('refuses files beyond the quota with space_full', async () => {
    await dev('/__dev/space', 'POST', { quotaBytes: 12_345_678 + 100 });
    const form = new FormData();
    form.append('file', new Blob([Buffer.alloc(200)]), 'big.bin');
    const r = await call('POST', '/api/space/files', form);
    assert.deepEqual([r.status, r.body], [507, { detail: '空间满了', code: 'space_full' }]);
  });

  it('moves, deletes with undo, restores and zips a folder', async () => {
    const folder = (await ok('GET', '/api/space/projects')).items[0].id;
    const q = `?project=${folder}`;
    await ok('POST', `/api/space/files/move${q}`, { from: '数据', to: '原始数据' });
    const names = (await ok('GET', `/api/space/files${q}`)).items.map((f) => f.path);
    assert.deepEqual(names, ['原始数据', '原始数据/七月.csv', '报告.md']);
    assert.equal((await call('POST', `/api/space/files/mkdir${q}`, { path: '.hidden' })).status, 422);
    const zip = await call('GET', `/api/space/files/${encodeURIComponent('原始数据')}${q}&zip=1`);
    assert.equal(zip.res.headers.get('content-type'), 'application/zip');
    assert.equal(zip.body.readUInt32LE(0), 0x04034b50);
    assert.ok(zip.body.includes(Buffer.from('七月.csv')));
    const { undo } = await ok('DELETE', `/api/space/files/${encodeURIComponent('原始数据')}${q}&undo=1`);
    assert.deepEqual(
      (await ok('GET', `/api/space/files${q}`)).items.map((f) => f.path),
      ['报告.md'],
    );
    await ok('POST', '/api/space/files/restore', { undo });
    assert.equal((await ok('GET', `/api/space/files${q}`)).items.length, 3);
    assert.equal((await call('POST', '/api/space/files/restore', { undo })).status, 410);
  });
});

describe('the board, home and previews', () => {
  const { client, dev } = startCloud({ signedIn: true });
  const { call, ok } = client();
  it("lists the user's reminders with their due times until they are crossed out", async () => {
    const mine = (await ok('GET', '/api/space/todo')).mine;
    assert.deepEqual(
      mine.map((m) => m.title),
      ['交房租', '给妈妈打电话'],
    );
    assert.ok(mine.every((m) => Number.isFinite(m.dueAt)));
    assert.ok((await call('DELETE', `/api/space/schedules/${mine[0].id}`)).status < 300);
    assert.deepEqual(
      (await ok('GET', '/api/space/todo')).mine.map((m) => m.id),
      [mine[1].id],
    );
  });

  it('gives a fresh suggestion list and lets the home page show through the control API', async () => {
    const before = (await ok('GET', '/api/space/suggestions')).items;
    const fresh = await ok('POST', '/api/space/suggestions/refresh');
    assert.ok(Array.isArray(fresh.items) && fresh.items.length === before.length);
    assert.equal((await dev('/__dev/space', 'POST', { assistant: { projectId: null } })).status, 200);
    assert.equal((await ok('GET', '/api/space/tovix')).projectId, null);
    assert.equal((await dev('/__dev/space', 'POST', { assistant: 'x' })).status, 400);
  });

  it('sandboxes previews', async () => {
    const folder = (await ok('GET', '/api/space/projects')).items[0].id;
    const form = new FormData();
    form.append('file', new Blob(['<script>top.x=1</script>']), 'a.html');
    await ok('POST', `/api/space/files?project=${folder}`, form);
    const shown = await call('GET', `/api/space/projects/${folder}/preview/a.html`);
    assert.equal(shown.res.headers.get('content-security-policy'), 'sandbox');
  });
});

describe('control calls', () => {
  const { client, dev } = startCloud({ signedIn: true });
  const { call, ok } = client();
  it('slows a catalogue answer down for a number of times', async () => {
    await dev('/__dev/space/delay', 'POST', { path: '/api/space/todo', delayMs: 300, times: 1 });
    let t = Date.now();
    await ok('GET', '/api/space/todo');
    assert.ok(Date.now() - t >= 280);
    t = Date.now();
    await ok('GET', '/api/space/todo');
    assert.ok(Date.now() - t < 200);
  });

  it('lets a turn run for a while, showing it busy and the outbox running', async () => {
    await dev('/__dev/space', 'POST', { turnMs: 200 });
    const folder = (await ok('GET', '/api/space/projects')).items[0].id;
    await ok('POST', `/api/space/chat?project=${folder}`, { text: '慢慢来' });
    assert.equal((await ok('GET', `/api/space/chat?project=${folder}`)).busy, true);
    assert.equal((await ok('GET', '/api/space/tovix')).status, 'thinking');
    await new Promise((r) => setTimeout(r, 300));
    const view = await ok('GET', `/api/space/chat?project=${folder}`);
    assert.deepEqual([view.busy, view.messages.at(-1).text], [false, '收到：慢慢来']);
    const space = (await dev('/__dev/space')).body;
    assert.equal(space.turnMs, 200);
    assert.equal(space.folders.length, 3);
  });

  it('keeps each account apart and answers 401 without one', async () => {
    const other = new Devcloud();
    const base = await other.listen(0);
    try {
      const r = await fetch(`${base}/api/space/projects`);
      assert.deepEqual([r.status, await r.json()], [401, { detail: 'Not authenticated' }]);
      assert.equal((await fetch(`${base}/api/auth/providers`)).status, 200);
    } finally {
      await other.close();
    }
    await ok('POST', '/api/space/projects', { name: '只给 test 看' });
    assert.equal((await dev('/__dev/space?account=other')).body.folders.length, 3);
    assert.equal((await dev('/__dev/space?account=test')).body.folders.length, 4);
    assert.equal((await call('GET', '/api/space/hands')).body.items[0].id, 'lnx-devcloud-1');
  });

  it('removes listed things once, then answers 404', async () => {
    const tab = await ok('POST', '/api/space/browser/tabs', { url: 'https://example.com/' });
    for (const path of [
      '/api/space/hands/app-notes/wps',
      '/api/space/browser/sites/example.com',
      `/api/space/browser/tabs/${tab.id}`,
    ]) {
      assert.equal((await call('DELETE', path)).status, 204, path);
      assert.equal((await call('DELETE', path)).status, 404, path);
    }
    assert.equal((await call('DELETE', '/api/space/hands/lnx-devcloud-1', { password: 'wrong' })).status, 403);
    assert.equal((await call('DELETE', '/api/space/hands/lnx-devcloud-1', { password: 'tovix-test' })).status, 204);
  });

  it('records what the user sees, with or without a screen', async () => {
    for (const view of [{ projectId: 'p1' }, { screen: 'assistant', widgets: [], projectId: 'p1' }]) {
      assert.equal((await call('PUT', '/api/space/view', view)).status, 204);
    }
    assert.equal((await call('PUT', '/api/space/view', { widgets: 'x' })).status, 422);
    const { views } = (await dev('/__dev/space')).body;
    assert.deepEqual(
      views.map(({ at, ...v }) => v),
      [
        { screen: null, widgets: [], projectId: 'p1' },
        { screen: 'assistant', widgets: [], projectId: 'p1' },
      ],
    );
  });

  it('keeps a time zone the user chose over one the computer reports', async () => {
    const zone = async (body) => {
      const p = await ok('PUT', '/api/space/profile', body);
      return [p.timezone, p.timezoneManual];
    };
    assert.deepEqual(await zone({ timezone: 'Europe/Paris', timezone_auto: true }), ['Europe/Paris', false]);
    assert.deepEqual(await zone({ timezone: 'Asia/Tokyo', timezone_manual: true }), ['Asia/Tokyo', true]);
    assert.deepEqual(await zone({ timezone: 'Europe/Paris', timezone_auto: true }), ['Asia/Tokyo', true]);
    assert.deepEqual(await zone({ timezone_manual: false }), ['Asia/Tokyo', false]);
    assert.equal((await call('PUT', '/api/space/profile', { timezone: 'Mars/Olympus' })).status, 422);
  });

  it('routes notices only to paired channels and rolls nothing back itself', async () => {
    const routes = await ok('GET', '/api/space/routes');
    assert.deepEqual(routes.routes, { done: 'email', ask: 'app' });
    assert.equal((await call('PUT', '/api/space/routes', { routes: { ask: 'wechat' } })).status, 409);
    assert.equal((await call('PUT', '/api/space/routes', { routes: { nope: 'app' } })).status, 422);
    await ok('PUT', '/api/space/routes', { routes: { ask: 'email' } });
    assert.equal((await ok('GET', '/api/space/routes')).routes.ask, 'email');
    const pairing = await ok('POST', '/api/space/channels/wechat/pair', { target: '' });
    assert.equal(pairing.state, 'awaiting');
    assert.equal((await call('POST', '/api/space/channels/wechat/verify', { code: pairing.code })).status, 409);
  });
});

describe('the built pages', () => {
  const dir = mkdtempSync(join(tmpdir(), 'devcloud-ui-'));
  writeFileSync(join(dir, 'index.html'), '<!doctype html><title>Tovix</title>');
  writeFileSync(join(dir, 'app.js'), 'console.log(1)');
  const { url } = startCloud({ uiDir: dir });
  after(() => rm(dir, { recursive: true, force: true }));

  it('serves the folder under the cloud origin, and nothing outside it', async () => {
    const page = await fetch(url('/'));
    assert.equal(page.headers.get('content-type'), 'text/html; charset=utf-8');
    assert.match(await page.text(), /<title>Tovix<\/title>/);
    assert.equal((await fetch(url('/app.js'))).headers.get('content-type'), 'text/javascript; charset=utf-8');
    for (const p of ['/%2e%2e/%2e%2e/etc/passwd', '/..%2f..%2fetc%2fpasswd', '/missing.js'])
      assert.equal((await fetch(url(p))).status, 404, p);
    assert.equal((await fetch(url('/api/nothing'))).status, 404);
  });
});

describe('crash reports', () => {
  const { client, dev } = startCloud({ signedIn: true });
  const { call, ok } = client();
  it("takes the page's and the program's reports and refuses other kinds", async () => {
    await ok('POST', '/api/crash', { kind: 'js', signature: 'TypeError', detail: 'at a.js:1' });
    await ok('POST', '/api/crash', { kind: 'panic', signature: 'panic src/a.cpp:9', detail: 'boom\n\n0# main' });
    assert.equal((await call('POST', '/api/crash', { kind: 'other', signature: 's', detail: 'd' })).status, 422);
    const { crashes } = (await dev('/__dev/space')).body;
    assert.deepEqual(
      crashes.map((c) => [c.kind, c.signature]),
      [
        ['js', 'TypeError'],
        ['panic', 'panic src/a.cpp:9'],
      ],
    );
  });
});

describe('generated files', () => {
  const { client, dev } = startCloud({ signedIn: true });
  const { call, ok } = client();
  it('streams a generated file whole, or stops it to stall or drop', async () => {
    await ok('GET', '/api/space/files');
    const set = (r) => dev('/__dev/space/file', 'POST', r);
    assert.equal((await set({ path: 'big/a.bin', bytes: 200_000 })).status, 200);
    const whole = await ok('GET', '/api/space/files/big/a.bin');
    const bytes = Buffer.from(whole);
    assert.equal(bytes.length, 200_000);
    assert.ok(bytes.every((b, i) => b === i % 251));
    assert.notEqual((await set({ path: 'd', bytes: 10, afterBytes: 20, then: 'drop' })).status, 200);
    await set({ path: 'cut.bin', project: 'p1', bytes: 1_000_000, afterBytes: 100_000, then: 'drop' });
    await assert.rejects(call('GET', '/api/space/files/cut.bin?project=p1'));
  });
});
