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

  it('maps a kind key and the quiet keys into notify and keeps other keys', async () => {
    const put = (body) => call('PUT', '/api/space/defaults', body);
    assert.equal((await put({ notify_needs: 'off' })).status, 422);
    const saved = await ok('PUT', '/api/space/defaults', {
      notify_done: 'silent',
      quiet_hours: 'on',
      quiet_weekday: '22:15-07:00',
      retentionDays: 30,
    });
    assert.equal(saved.retentionDays, 30);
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
