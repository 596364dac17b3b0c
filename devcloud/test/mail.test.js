import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { startCloud } from './harness.js';

const PASSWORD = {
  address: 'a@x.test',
  imap: { host: '127.0.0.1', port: 1993 },
  smtp: { host: '127.0.0.1', port: 1587 },
  auth: { kind: 'password', user: 'a@x.test', secret: 'pw' },
};

describe('mail accounts', () => {
  const { call, dev, signIn } = startCloud();

  it('keeps each slug its own accounts, credentials and status reports', async () => {
    const test = `tovix_session=${await signIn()}`;
    const other = `tovix_session=${await signIn({ email: 'other@tovix.test', password: 'tovix-other' })}`;
    const set = await dev('/__dev/mail', 'POST', {
      account: 'test',
      accounts: [{ id: 'a/1', address: 'a@x.test', status: 'ok' }, { id: 'b' }],
      credentials: {
        'a/1': PASSWORD,
        b: { ...PASSWORD, auth: { kind: 'xoauth2', user: 'b', token: 't', expires: 1900000000 } },
        gone: 'revoked',
      },
    });
    assert.equal(set.status, 200);
    await dev('/__dev/mail', 'POST', { account: 'test', accounts: [{ id: 'a/1' }, { id: 'b' }, { id: 'gone' }] });

    const list = await call('GET', '/api/space/mail/accounts', undefined, test);
    assert.deepEqual(list.body, [{ id: 'a/1' }, { id: 'b' }, { id: 'gone' }], 'a bare array');
    assert.deepEqual((await call('GET', '/api/space/mail/accounts', undefined, other)).body, []);

    const cases = [
      ['a%2F1', test, 200, PASSWORD],
      ['b', test, 200, { ...PASSWORD, auth: { kind: 'xoauth2', user: 'b', token: 't', expires: 1900000000 } }],
      ['gone', test, 409, undefined],
      ['nope', test, 404, undefined],
      ['a%2F1', other, 404, undefined],
      ['a%2F1', '', 401, undefined],
    ];
    for (const [id, cookie, status, body] of cases) {
      const r = await call('GET', `/api/space/mail/accounts/${id}/credential`, undefined, cookie);
      assert.equal(r.status, status, `${id} ${cookie ? 'signed in' : 'signed out'}`);
      if (body) assert.deepEqual(r.body, body);
    }

    const report = { status: 'reauth', error: null };
    assert.equal((await call('POST', '/api/space/mail/accounts/a%2F1/status', report, test)).status, 200);
    assert.equal((await call('POST', '/api/space/mail/accounts/x/status', report, test)).status, 404);
    const seen = await dev('/__dev/mail?account=test');
    assert.deepEqual(seen.body.statuses, [{ id: 'a/1', body: report }]);
    assert.deepEqual((await dev('/__dev/mail?account=other')).body.statuses, []);

    assert.equal((await call('DELETE', '/api/space/mail/accounts/b', undefined, test)).status, 204);
    assert.deepEqual((await dev('/__dev/mail')).body.accounts, [{ id: 'a/1' }, { id: 'gone' }]);
  });

  it('refuses credentials that name hosts instead of addresses', async () => {
    const cases = [
      { imap: { host: 'imap.example.test', port: 993 } },
      { smtp: { host: 'localhost', port: 587 } },
      'not an object',
    ];
    for (const credential of cases) {
      const r = await dev('/__dev/mail', 'POST', { credentials: { a: credential } });
      assert.equal(r.status, 400, JSON.stringify(credential));
    }
    assert.equal((await dev('/__dev/mail', 'POST', { credentials: { a: { imap: { host: '::1' } } } })).status, 200);
  });
});

describe('mail judging', () => {
  const { call, dev, signIn } = startCloud();

  it('answers each verdict mode and keeps the calls', async () => {
    const cookie = `tovix_session=${await signIn()}`;
    const items = [{ messageId: '<1>' }, { messageId: '<2>' }];
    const cases = [
      ['echo', ['<1>', '<2>']],
      ['partial', ['<1>']],
      ['unrelated', ['<unrelated@devcloud>']],
      ['none', []],
    ];
    for (const [verdicts, ids] of cases) {
      assert.equal((await dev('/__dev/mail', 'POST', { verdicts })).status, 200);
      const r = await call('POST', '/api/space/mail/judge', { accountId: 'a', items }, cookie);
      assert.equal(r.status, 200, verdicts);
      assert.deepEqual(
        r.body.items.map((v) => v.messageId),
        ids,
        verdicts,
      );
    }
    const seen = (await dev('/__dev/mail')).body;
    assert.equal(seen.judgeCalls.length, cases.length);
    assert.deepEqual(seen.judgeCalls[0], { accountId: 'a', items });
    assert.equal((await dev('/__dev/mail', 'POST', { verdicts: 'all' })).status, 400);
    assert.equal((await call('POST', '/api/space/mail/judge', { items }, '')).status, 401);
  });
});

describe('Outlook redirect address', () => {
  const { url } = startCloud();

  it('sends the window on to the program with the code or the error and the state', async () => {
    const cases = [
      ['?code=c%201&state=s', 'tovix://mail-oauth?code=c+1&state=s'],
      ['?code=c', 'tovix://mail-oauth?code=c'],
      ['?error=access_denied&code=c&state=s', 'tovix://mail-oauth?error=access_denied&state=s'],
      ['', 'tovix://mail-oauth?code=devcloud'],
    ];
    for (const [query, location] of cases) {
      const res = await fetch(url(`/__dev/mail/oauth/redirect${query}`), { redirect: 'manual' });
      assert.equal(res.status, 302, query);
      assert.equal(res.headers.get('location'), location, query);
    }
  });
});

describe('mail page routes', () => {
  const { call, dev, signIn } = startCloud();

  it('detects providers, connects by code, edits and forgets an account', async () => {
    const cookie = `tovix_session=${await signIn()}`;
    const detections = [
      ['me@outlook.com', { provider: 'microsoft', oauth: true }],
      ['me@QQ.com', { provider: 'qq', imap: { host: 'imap.qq.com', port: 993 } }],
      ['me@school.example', { provider: 'manual', manual: true }],
    ];
    for (const [address, expected] of detections) {
      const r = await call('GET', `/api/space/mail/detect?address=${encodeURIComponent(address)}`, undefined, cookie);
      assert.equal(r.status, 200, address);
      assert.deepEqual({ ...r.body, ...expected }, r.body, address);
    }
    assert.equal((await call('GET', '/api/space/mail/detect?address=nobody', undefined, cookie)).status, 422);

    const refused = [
      [{ address: 'me@qq.com', password: '' }, 422],
      [{ address: 'me@qq.com', password: 'wrong-code' }, 400],
      [{ address: 'me@school.example', password: 'c0de' }, 400],
    ];
    for (const [body, status] of refused)
      assert.equal((await call('POST', '/api/space/mail/accounts', body, cookie)).status, status, JSON.stringify(body));
    assert.deepEqual((await dev('/__dev/mail')).body.accounts, []);

    const made = await call(
      'POST',
      '/api/space/mail/accounts',
      { address: 'me@qq.com', password: 'c0de', label: '个人', color: '#2E8F58', imap: null, smtp: null },
      cookie,
    );
    assert.equal(made.status, 200);
    assert.deepEqual(made.body, {
      id: made.body.id,
      address: 'me@qq.com',
      label: '个人',
      color: '#2E8F58',
      status: 'ok',
    });
    const credential = await call('GET', `/api/space/mail/accounts/${made.body.id}/credential`, undefined, cookie);
    assert.deepEqual(credential.body.auth, { kind: 'password', user: 'me@qq.com', secret: 'c0de' });
    assert.deepEqual(credential.body.imap, { host: '192.0.2.1', port: 993 }, 'no host name reaches the worker');

    const patched = await call('PATCH', `/api/space/mail/accounts/${made.body.id}`, { label: '工作' }, cookie);
    assert.equal(patched.body.label, '工作');
    assert.equal(patched.body.color, '#2E8F58');
    assert.equal((await call('DELETE', `/api/space/mail/accounts/${made.body.id}`, undefined, cookie)).status, 204);
    assert.equal((await call('PATCH', `/api/space/mail/accounts/${made.body.id}`, {}, cookie)).status, 404);
  });

  it('offers Outlook when told to and answers drafting as scripted', async () => {
    const cookie = `tovix_session=${await signIn()}`;
    assert.deepEqual((await call('GET', '/api/space/mail', undefined, cookie)).body, {
      providers: { microsoft: false },
    });
    const assist = { draft: '好的', changed: ['正文'], reply: '改好了' };
    assert.equal((await dev('/__dev/mail', 'POST', { microsoft: true, assist })).status, 200);
    assert.deepEqual((await call('GET', '/api/space/mail', undefined, cookie)).body, {
      providers: { microsoft: true },
    });
    const asked = { message: { from: 'a', subject: 's', body: 'b' }, say: '请帮我起草这封邮件的回信', history: [] };
    assert.deepEqual((await call('POST', '/api/space/mail/assist', asked, cookie)).body, assist);
    assert.deepEqual((await dev('/__dev/mail')).body.assistCalls, [asked]);
    assert.equal((await dev('/__dev/mail', 'POST', { assist: 'no' })).status, 400);
  });
});

describe('Outlook authorisation', () => {
  const { call, dev, signIn } = startCloud();

  it('finishes only with the state it started, once', async () => {
    const cookie = `tovix_session=${await signIn()}`;
    assert.equal((await call('GET', '/api/mail/oauth/microsoft/start', undefined, cookie)).status, 400);
    const started = await call('GET', '/api/mail/oauth/microsoft/start?app=1', undefined, cookie);
    const state = new URL(started.body.url).searchParams.get('state');
    assert.match(state, /^[0-9a-f]{24}$/);
    const cases = [
      [{ code: 'c', state: 'forged' }, 400],
      [{ code: '', state }, 400],
      [{ code: 'c', state }, 400],
    ];
    for (const [body, status] of cases)
      assert.equal((await call('POST', '/api/mail/oauth/microsoft/finish', body, cookie)).status, status);
    const again = await call('GET', '/api/mail/oauth/microsoft/start?app=1', undefined, cookie);
    const fresh = new URL(again.body.url).searchParams.get('state');
    const done = await call('POST', '/api/mail/oauth/microsoft/finish', { code: 'c', state: fresh }, cookie);
    assert.equal(done.status, 200);
    assert.equal(done.body.account.address, 'me@outlook.com');
    const seen = (await dev('/__dev/mail')).body;
    assert.equal(seen.credentials[done.body.account.id].auth.token, 'token-c');
    assert.equal(
      (await call('POST', '/api/mail/oauth/microsoft/finish', { code: 'c', state: fresh }, cookie)).status,
      400,
    );
  });
});
