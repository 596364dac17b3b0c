import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { TEST_CODE } from '../src/signin.js';
import { startCloud } from './harness.js';

const { cloud, call, dev } = startCloud();

describe('sign-in with a code', () => {
  it('signs a known address in and makes a new account for an unknown one', async () => {
    for (const [kind, target, expectNew, needsPhone] of [
      ['email', 'test@tovix.test', false, false],
      ['email', 'new@tovix.test', true, true],
      ['phone', '13800138000', true, false],
    ]) {
      assert.equal((await call('POST', `/api/auth/${kind}/code`, { [kind]: target, purpose: 'login' })).status, 200);
      const r = await call('POST', `/api/auth/${kind}`, { [kind]: target, code: TEST_CODE, invite: '' });
      assert.equal(r.status, 200, target);
      assert.equal(r.body.provisioning === true, expectNew, target);
      const me = await call('GET', '/api/auth/me', undefined, r.cookie);
      assert.equal(me.status, 200);
      assert.equal(me.body.needsPhone, needsPhone, target);
    }
  });

  it('answers wrong, used, expired, too frequent and too many codes with their texts', async () => {
    const email = 'test@tovix.test';
    assert.deepEqual((await call('POST', '/api/auth/email', { email, code: TEST_CODE })).body, {
      detail: '先获取验证码',
    });
    await call('POST', '/api/auth/email/code', { email });
    assert.deepEqual(await call('POST', '/api/auth/email/code', { email }).then((r) => [r.status, r.body.detail]), [
      429,
      '发得太频繁了，一分钟后再试',
    ]);
    assert.deepEqual(
      await call('POST', '/api/auth/email', { email, code: '111111' }).then((r) => [r.status, r.body.detail]),
      [400, '验证码不对'],
    );
    for (let i = 0; i < 4; i++) await call('POST', '/api/auth/email', { email, code: '111111' });
    assert.deepEqual(
      await call('POST', '/api/auth/email', { email, code: TEST_CODE }).then((r) => [r.status, r.body.detail]),
      [429, '错太多次了，重新发一个验证码'],
    );

    const phone = '13900139000';
    await call('POST', '/api/auth/phone/code', { phone });
    assert.equal((await dev('/__dev/codes/expire', 'POST', { target: phone })).status, 200);
    assert.deepEqual(
      await call('POST', '/api/auth/phone', { phone, code: TEST_CODE }).then((r) => [r.status, r.body.detail]),
      [400, '验证码过期了，重新发一个'],
    );
    // An expired code may be replaced at once, and a right code is used up.
    assert.equal((await call('POST', '/api/auth/phone/code', { phone })).status, 200);
    assert.equal((await call('POST', '/api/auth/phone', { phone, code: TEST_CODE })).status, 200);
    assert.equal((await call('POST', '/api/auth/phone', { phone, code: TEST_CODE })).body.detail, '先获取验证码');
    assert.equal((await call('POST', '/api/auth/phone/code', { phone: '1380013800' })).status, 422);
  });

  it('binds a phone number to a new e-mail account', async () => {
    await call('POST', '/api/auth/email/code', { email: 'bind@tovix.test' });
    const { cookie } = await call('POST', '/api/auth/email', { email: 'bind@tovix.test', code: TEST_CODE });
    assert.equal((await call('POST', '/api/auth/phone/bind/code', { phone: '13700137000' })).status, 401);
    await call('POST', '/api/auth/phone/bind/code', { phone: '13700137000' }, cookie);
    assert.equal(
      (await call('POST', '/api/auth/phone/bind', { phone: '13700137000', code: '000000' }, cookie)).body.detail,
      '验证码不对',
    );
    const bound = await call('POST', '/api/auth/phone/bind', { phone: '13700137000', code: TEST_CODE }, cookie);
    assert.equal(bound.status, 200);
    assert.deepEqual([bound.body.phone, bound.body.needsPhone], ['13700137000', false]);
  });
});

describe('sign-in hand-off', () => {
  it('lets a signed-in device approve another device, which then polls its way in', async () => {
    const start = await call('POST', '/api/auth/handoff', {});
    assert.equal(start.body.id.length, 22);
    // The image comes as a data: address, so a page under any origin and policy can show it.
    const prefix = 'data:image/svg+xml;base64,';
    assert.ok(start.body.qr.startsWith(prefix));
    assert.match(
      Buffer.from(start.body.qr.slice(prefix.length), 'base64').toString(),
      new RegExp(`^<svg .*${start.body.id}`),
    );
    const poll = () => call('POST', '/api/auth/handoff/poll', { id: start.body.id, secret: start.body.secret });
    assert.equal((await poll()).body.status, 'pending');

    await call('POST', '/api/auth/email/code', { email: 'test@tovix.test' });
    const { cookie } = await call('POST', '/api/auth/email', { email: 'test@tovix.test', code: TEST_CODE });
    const info = await call('POST', '/api/auth/handoff/info', { id: start.body.id }, cookie);
    assert.equal(info.status, 200);
    assert.ok(info.body.expiresIn > 0 && info.body.expiresIn <= 300);
    assert.equal((await call('POST', '/api/auth/handoff/approve', { id: start.body.id }, cookie)).status, 200);
    const done = await poll();
    assert.equal(done.body.status, 'approved');
    assert.equal((await call('GET', '/api/auth/me', undefined, done.cookie)).body.slug, 'test');
  });

  it('refuses unknown and expired requests', async () => {
    await call('POST', '/api/auth/email/code', { email: 'test@tovix.test' });
    const { cookie } = await call('POST', '/api/auth/email', { email: 'test@tovix.test', code: TEST_CODE });
    const made = (await dev('/__dev/handoff', 'POST', { device: 'iPhone', ip: '10.0.0.2', expiresIn: 0.05 })).body;
    assert.match(made.link, /^tovix:\/\/login\/[A-Za-z0-9_-]{22}$/);
    assert.equal((await call('POST', '/api/auth/handoff/info', { id: 'nope' }, cookie)).status, 404);
    await new Promise((r) => setTimeout(r, 80));
    assert.deepEqual(
      await call('POST', '/api/auth/handoff/info', { id: made.id }, cookie).then((r) => [r.status, r.body.detail]),
      [410, '这个登录请求过期了'],
    );
  });
});

describe('password reset', () => {
  it('sets a new password with a reset code and signs in with it', async () => {
    const email = 'test@tovix.test';
    // A login code does not reset.
    await call('POST', '/api/auth/email/code', { email, purpose: 'login' });
    assert.equal(
      (await call('POST', '/api/auth/reset', { email, code: TEST_CODE, password: 'new-pass-1' })).body.detail,
      '先获取验证码',
    );
    await call('POST', '/api/auth/email/code', { email, purpose: 'reset' });
    assert.deepEqual(
      await call('POST', '/api/auth/reset', { email, code: TEST_CODE, password: 'short' }).then((r) => [
        r.status,
        r.body.detail,
      ]),
      [422, '密码至少 8 位'],
    );
    const done = await call('POST', '/api/auth/reset', { email, code: TEST_CODE, password: 'new-pass-1' });
    assert.equal(done.status, 200);
    assert.equal((await call('GET', '/api/auth/me', undefined, done.cookie)).body.slug, 'test');
    assert.equal((await call('POST', '/api/auth/login', { email, password: 'tovix-test' })).status, 401);
    assert.equal((await call('POST', '/api/auth/login', { email, password: 'new-pass-1' })).status, 200);
    cloud.state.reset();
    assert.equal((await call('POST', '/api/auth/login', { email, password: 'tovix-test' })).status, 200);
  });

  it('resets by phone and refuses a number without an account', async () => {
    await call('POST', '/api/auth/phone/code', { phone: '13600136000' });
    await call('POST', '/api/auth/phone', { phone: '13600136000', code: TEST_CODE });
    for (const [phone, status] of [
      ['13600136000', 200],
      ['13500135000', 404],
    ]) {
      await call('POST', '/api/auth/phone/code', { phone, purpose: 'reset' });
      assert.equal(
        (await call('POST', '/api/auth/reset', { phone, code: TEST_CODE, password: 'phone-pass' })).status,
        status,
        phone,
      );
    }
  });
});

describe('merging accounts', () => {
  async function signUp(kind, target) {
    await call('POST', `/api/auth/${kind}/code`, { [kind]: target });
    return (await call('POST', `/api/auth/${kind}`, { [kind]: target, code: TEST_CODE })).cookie;
  }
  async function bindConflict(cookie, phone) {
    await call('POST', '/api/auth/phone/bind/code', { phone }, cookie);
    const r = await call('POST', '/api/auth/phone/bind', { phone, code: TEST_CODE }, cookie);
    assert.equal(r.status, 409);
    assert.equal(r.body.detail, '这个手机号已经绑在别的账号上了');
    return r.body.merge;
  }

  it('offers a merge that keeps the older account, switching to it when it is the other one', async () => {
    for (const [emailFirst, keep, switched] of [
      [false, 'other', true],
      [true, 'this', false],
    ]) {
      cloud.state.reset();
      const phoneFirst = emailFirst ? null : await signUp('phone', '13400134000');
      const mail = await signUp('email', 'merge@tovix.test');
      const phoneLater = emailFirst ? await signUp('phone', '13400134000') : phoneFirst;
      const offer = await bindConflict(mail, '13400134000');
      assert.equal(offer.keep, keep);
      assert.equal(offer.via, '13400134000');
      assert.deepEqual([offer.this.contact, offer.other.contact], ['merge@tovix.test', '+86 13400134000']);
      assert.ok(Number.isInteger(offer.this.createdAt) && Number.isInteger(offer.other.createdAt));

      const merged = await call('POST', '/api/auth/merge', { ticket: offer.ticket }, mail);
      assert.deepEqual(merged.body, { switched });
      const me = await call('GET', '/api/auth/me', undefined, merged.cookie);
      assert.equal(me.body.phone, '13400134000');
      assert.equal(me.body.needsPhone, false);
      // The account that went can no longer be used; the ticket is spent.
      const gone = switched ? mail : phoneLater;
      assert.equal((await call('GET', '/api/auth/me', undefined, gone)).status, 401);
      assert.equal((await call('POST', '/api/auth/merge', { ticket: offer.ticket }, merged.cookie)).status, 404);
    }
  });

  it('gives an address that belongs to another account no merge offer', async () => {
    const mine = await signUp('phone', '13300133000');
    await call('POST', '/api/auth/email/bind/code', { email: 'test@tovix.test' }, mine);
    const r = await call('POST', '/api/auth/email/bind', { email: 'test@tovix.test', code: TEST_CODE }, mine);
    assert.deepEqual([r.status, r.body], [409, { detail: '这个邮箱已经绑在别的账号上了' }]);
    await call('POST', '/api/auth/email/bind/code', { email: 'mine@tovix.test' }, mine);
    assert.equal(
      (await call('POST', '/api/auth/email/bind', { email: 'mine@tovix.test', code: TEST_CODE }, mine)).body.email,
      'mine@tovix.test',
    );
  });
});

describe('hand-off control', () => {
  it("approves a page's hand-off as a named account", async () => {
    const start = await call('POST', '/api/auth/handoff', {});
    const listed = (await dev('/__dev/handoffs')).body;
    assert.deepEqual(listed, [{ id: start.body.id, status: 'pending' }]);
    const approve = async (body) => (await dev('/__dev/handoff/approve', 'POST', body)).status;
    assert.equal(await approve({ id: 'nope' }), 404);
    assert.equal(await approve({ id: start.body.id, account: 'other' }), 200);
    const done = await call('POST', '/api/auth/handoff/poll', { id: start.body.id, secret: start.body.secret });
    assert.equal(done.body.status, 'approved');
    assert.equal((await call('GET', '/api/auth/me', undefined, done.cookie)).body.slug, 'other');
  });
});
