import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { TEST_LOGIN, startCloud } from './harness.js';

describe('account sessions, password and deletion', () => {
  const { cloud, call, signIn } = startCloud();
  const as = (token) => `tovix_session=${token}`;
  const login = (ua) =>
    call('POST', '/api/auth/login', TEST_LOGIN, undefined, { 'user-agent': ua }).then((r) => r.cookie);

  it('lists each session with the user agent, address and time of its sign-in', async () => {
    const before = Math.floor(Date.now() / 1000);
    const mine = await login('Tovix-Linux/1.0.9');
    await login('Mozilla/5.0 (Windows NT 10.0)');
    const { body } = await call('GET', '/api/space/sessions', undefined, mine);
    const byUa = Object.fromEntries(body.items.map((s) => [s.userAgent, s]));
    assert.deepEqual(Object.keys(byUa).sort(), ['Mozilla/5.0 (Windows NT 10.0)', 'Tovix-Linux/1.0.9']);
    assert.equal(byUa['Tovix-Linux/1.0.9'].current, true);
    assert.equal(byUa['Mozilla/5.0 (Windows NT 10.0)'].current, false);
    for (const s of body.items) {
      assert.match(s.ip, /127\.0\.0\.1/);
      assert.ok(s.createdAt >= before && s.createdAt <= before + 5);
    }
  });

  it('changes the password with {current, next} and ends every session', async () => {
    const a = await signIn();
    const b = await signIn();
    for (const [body, status] of [
      [{ current: 'wrong', next: 'long-enough-1' }, 403],
      [{ current: 'tovix-test', next: 'short' }, 422],
      [{ old: 'tovix-test', new: 'long-enough-1' }, 422],
    ])
      assert.equal((await call('PUT', '/api/space/password', body, as(a))).status, status, JSON.stringify(body));
    assert.equal(cloud.state.sessions.size, 2);
    const done = await call('PUT', '/api/space/password', { current: 'tovix-test', next: 'long-enough-1' }, as(a));
    assert.equal(done.status, 200);
    assert.equal(cloud.state.sessions.size, 0);
    assert.equal((await call('GET', '/api/auth/me', undefined, as(b))).status, 401);
    assert.equal((await call('POST', '/api/auth/login', TEST_LOGIN)).status, 401);
    const next = { email: TEST_LOGIN.email, password: 'long-enough-1' };
    assert.equal((await call('POST', '/api/auth/login', next)).status, 200);
  });

  it('deletes the space with its name and either the code or the password', async () => {
    const token = as(await signIn());
    const sent = await call('POST', '/api/space/delete/code', {}, token);
    assert.equal(sent.body.to, TEST_LOGIN.email);
    for (const [body, status] of [
      [{ confirm: 'nope', code: '246810' }, 400],
      [{ confirm: 'test', code: '111111' }, 400],
      [{ confirm: 'test', password: 'wrong' }, 403],
      [{ confirm: 'test' }, 403],
    ])
      assert.equal((await call('POST', '/api/space/delete', body, token)).status, status, JSON.stringify(body));
    assert.equal((await call('POST', '/api/space/delete', { confirm: 'test', code: '246810' }, token)).status, 200);
    assert.equal(
      (await call('POST', '/api/space/delete', { confirm: 'test', password: 'tovix-test' }, token)).status,
      200,
    );
  });
});

describe('storage', () => {
  const { client } = startCloud({ signedIn: true });
  const { call, ok } = client();

  it('lists the edit copies as clearable and clears them', async () => {
    const before = await ok('GET', '/api/space/storage');
    const copies = before.items.find((i) => i.clear === 'checkpoints');
    assert.ok(copies && copies.bytes > 0);
    assert.equal((await call('DELETE', '/api/space/checkpoints')).status, 204);
    const after = await ok('GET', '/api/space/storage');
    assert.equal(
      after.items.some((i) => i.clear === 'checkpoints'),
      false,
    );
    assert.equal(after.used, before.used - copies.bytes);
  });
});

describe('notification defaults', () => {
  const { client } = startCloud({ signedIn: true });
  const { call, ok } = client();

  it('maps a kind key and the quiet keys into notify and the known keys into defaults, dropping others', async () => {
    const put = (body) => call('PUT', '/api/space/defaults', body);
    for (const body of [
      { notify_needs: 'off' },
      { policy: 'never' },
      { call_voice: 'robot' },
      { chat_ttl_days: -1 },
      { chat_ttl_days: 7.5 },
      { auto_file: 'yes' },
    ])
      assert.equal((await put(body)).status, 422, JSON.stringify(body));
    const saved = await ok('PUT', '/api/space/defaults', {
      notify_done: 'silent',
      quiet_hours: 'on',
      quiet_weekday: '22:15-07:00',
      chat_ttl_days: 7,
      call_voice: 'calm',
      retentionDays: 30,
    });
    assert.deepEqual(saved.defaults, { policy: 'all', call_voice: 'calm', chat_ttl_days: 7, auto_file: true });
    assert.deepEqual(
      saved.voices.map((v) => v.id),
      ['warm', 'calm'],
    );
    assert.equal('retentionDays' in saved, false);
    assert.equal('notify_done' in saved, false);
    assert.equal(saved.notify.kinds.find((k) => k.key === 'notify_done').level, 'silent');
    assert.deepEqual(saved.notify.quiet, {
      mode: 'on',
      weekday: '22:15-07:00',
      weekend: '23:00-08:00',
      learned: '23:30-07:30',
    });
    assert.deepEqual((await ok('GET', '/api/space/defaults')).notify, saved.notify);
  });
});

describe('taking folders back', () => {
  const { client } = startCloud({ signedIn: true });
  const { ok } = client();

  it('lists a trashed folder with its purge time and takes it back with its schedules counted', async () => {
    const made = await ok('POST', '/api/space/projects', { name: '回收站试验', kind: 'project' });
    await ok('POST', `/api/space/projects/${made.id}/trash`);
    const bin = await ok('GET', '/api/space/projects?deleted=true');
    const listed = bin.items.find((f) => f.id === made.id);
    assert.ok(listed.purgeAt > Date.now() / 1000 + 6 * 86400);
    assert.deepEqual(await ok('POST', `/api/space/projects/${made.id}/unarchive`), { ok: true, schedules: 0 });
    const live = await ok('GET', '/api/space/projects');
    assert.ok(live.items.some((f) => f.id === made.id && !('purgeAt' in f)));
  });
});

describe('what the settings page reads and writes', () => {
  const { client } = startCloud({ signedIn: true });
  const { call, ok } = client();

  it('lists modules with their settings and works out which are usable', async () => {
    const active = async () =>
      Object.fromEntries((await ok('GET', '/api/space/modules')).items.map((m) => [m.id, m.active]));
    assert.deepEqual(await active(), { mail: true, browser: true, shopping: true, places: true, health: false });
    await ok('PUT', '/api/space/modules/browser', { enabled: false, settings: {} });
    assert.equal((await active()).shopping, false);
    const mail = await ok('PUT', '/api/space/modules/mail', {
      enabled: true,
      settings: { digest: false, other: true },
    });
    assert.deepEqual(mail.settings, [
      { key: 'digest', title: '每天早上汇总', sub: '没读的信捡要紧的说', value: false },
    ]);
    assert.equal((await call('PUT', '/api/space/modules/nope', { enabled: true })).status, 404);
  });

  it('counts the chats a shorter retention would remove, oldest first', async () => {
    assert.deepEqual(await ok('GET', '/api/space/chats/stale?days=7'), { count: 0, oldest: null });
    const all = await ok('GET', '/api/space/chats/stale?days=0');
    assert.ok(all.count >= 1);
    assert.equal(typeof all.oldest.title, 'string');
    assert.equal((await call('GET', '/api/space/chats/stale?days=-3')).status, 422);
  });

  it('takes the name the assistant calls the user, the export code and the health counts', async () => {
    assert.equal((await ok('PUT', '/api/space/profile', { display_name: ' 小赵 ' })).displayName, '小赵');
    assert.equal((await call('PUT', '/api/space/profile', { display_name: '  ' })).status, 422);
    assert.deepEqual(await ok('POST', '/api/space/export/code'), { to: 'test@tovix.test' });
    assert.equal((await ok('GET', '/api/space/health/journal?days=400')).entries.length, 2);
    assert.equal((await ok('GET', '/api/space/health/labs')).files.length, 1);
    assert.equal((await call('DELETE', '/api/space/health')).status, 204);
    assert.deepEqual(await ok('GET', '/api/space/health/labs'), { files: [] });
  });
});
