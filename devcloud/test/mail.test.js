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
