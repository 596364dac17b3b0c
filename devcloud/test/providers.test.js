import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { PROVIDER_ERROR } from '../src/providers.js';
import { startCloud } from './harness.js';

const { url, call, dev, signIn } = startCloud({ githubDomain: 'github.test' });

const START = { github: '/api/auth/github', apple: '/api/auth/apple/start' };

// A page as the sign-in window gets it: redirects are not followed.
async function page(path, cookie) {
  const res = await fetch(url(path), { redirect: 'manual', headers: cookie ? { cookie } : {} });
  return { status: res.status, location: res.headers.get('location'), text: await res.text(), res };
}

// The href of the start page's "同意" link.
const agreeLink = (html) => /id="agree" ([^>]*)>同意</.exec(html)?.[1] ?? '';
const hrefOf = (attrs) => /href="([^"]*)"/.exec(attrs)?.[1].replaceAll('&amp;', '&');

// Consent, then the callback: the program's address it redirects to.
async function callbackOf(provider, startPath = `${START[provider]}?app=1`) {
  const consent = await page(startPath);
  assert.equal(consent.status, 200);
  const callback = await page(hrefOf(agreeLink(consent.text)));
  assert.equal(callback.status, 302);
  return new URL(callback.location);
}

describe('provider sign-in pages', () => {
  it('offer both providers in the app', async () => {
    const providers = await call('GET', '/api/auth/providers');
    assert.equal(providers.body.appleWeb, true);
    assert.equal(providers.body.github, true);
  });

  it('lead from consent to the callback and a ticket that signs in once', async () => {
    for (const provider of ['github', 'apple']) {
      const back = await callbackOf(provider);
      assert.equal(back.protocol, 'tovix:');
      assert.equal(back.host, provider);
      const ticket = back.searchParams.get('ticket');
      assert.ok(ticket);
      const first = await call('POST', `/api/auth/${provider}/ticket`, { ticket });
      assert.equal(first.status, 200, provider);
      assert.equal(first.body.slug, 'test');
      assert.equal((await call('GET', '/api/auth/me', undefined, first.cookie)).body.slug, 'test');
      const again = await call('POST', `/api/auth/${provider}/ticket`, { ticket });
      assert.equal(again.status, 400, `${provider}: a ticket signs in once`);
    }
    // A ticket of one provider is no ticket of the other.
    const ticket = (await callbackOf('github')).searchParams.get('ticket');
    assert.equal((await call('POST', '/api/auth/apple/ticket', { ticket })).status, 400);
  });

  it('carry the chosen query on the callback and sign in the chosen account', async () => {
    const cases = [
      ['ticket', ['ticket']],
      ['link', ['link']],
      ['error', ['error']],
      ['both', ['ticket', 'error']],
      ['none', []],
    ];
    for (const [query, keys] of cases) {
      assert.equal((await dev('/__dev/auth', 'POST', { provider: 'apple', query, account: 'other' })).status, 200);
      const back = await callbackOf('apple');
      assert.deepEqual([...back.searchParams.keys()], keys, query);
      if (keys.includes('error')) assert.equal(back.searchParams.get('error'), PROVIDER_ERROR);
    }
    await dev('/__dev/auth', 'POST', { provider: 'apple', query: 'ticket' });
    const signedIn = await call('POST', '/api/auth/apple/ticket', {
      ticket: (await callbackOf('apple')).searchParams.get('ticket'),
    });
    assert.equal(signedIn.body.slug, 'other');
    // GitHub's set-up is its own.
    assert.deepEqual([...(await callbackOf('github')).searchParams.keys()], ['ticket']);
  });

  it('show the start page the test asks for', async () => {
    const set = (page) => dev('/__dev/auth', 'POST', { provider: 'github', page });
    await set('redirect');
    const redirected = await page('/api/auth/github?app=1');
    assert.equal(redirected.status, 302);
    assert.equal(redirected.location, '/api/auth/github/callback');

    await set('blank');
    assert.match(agreeLink((await page('/api/auth/github?app=1')).text), /target="_blank"/);
    await set('open');
    assert.match(agreeLink((await page('/api/auth/github?app=1')).text), /window\.open/);
    await set('foreign');
    assert.equal(hrefOf(agreeLink((await page('/api/auth/github?app=1')).text)), 'https://elsewhere.invalid/');

    await set('download');
    const file = await page(hrefOf(agreeLink((await page('/api/auth/github?app=1')).text)));
    assert.equal(file.status, 200);
    assert.match(file.res.headers.get('content-disposition'), /^attachment/);

    await set('cookie');
    const first = await page('/api/auth/github?app=1');
    assert.match(first.text, /<p id="cookie">没有<\/p>/);
    const cookie = first.res.headers.getSetCookie()[0].split(';')[0];
    assert.match((await page('/api/auth/github?app=1', cookie)).text, /<p id="cookie">有<\/p>/);

    for (const bad of [
      { provider: 'gitlab' },
      { provider: 'github', page: 'popup' },
      { provider: 'github', query: 'x' },
    ])
      assert.equal((await dev('/__dev/auth', 'POST', bad)).status, 422, JSON.stringify(bad));
    assert.equal((await dev('/__dev/auth', 'POST', { provider: 'github', account: 'nobody' })).status, 404);
  });
});

describe('linking a provider account', () => {
  it('starts with a bind path, links, and offers a merge when another account holds the identity', async () => {
    const test = `tovix_session=${await signIn()}`;
    assert.equal((await call('POST', '/api/auth/github/link/start', {})).status, 401);
    const start = await call('POST', '/api/auth/github/link/start', {}, test);
    assert.match(start.body.path, /^\/api\/auth\/github\?bind=[0-9a-f]+$/);
    const link = (await callbackOf('github', start.body.path)).searchParams.get('link');
    assert.ok(link, 'a link value when linking');
    const linked = await call('POST', '/api/auth/github/link', { ticket: link }, test);
    assert.equal(linked.status, 200);
    assert.equal(linked.body.githubLinked, true);
    assert.equal(linked.body.appleLinked, false);
    assert.equal((await call('GET', '/api/auth/me', undefined, test)).body.githubLinked, true);
    assert.equal((await call('POST', '/api/auth/github/link', { ticket: link }, test)).status, 400, 'used up');

    // The same GitHub identity (test's) linked from the other account.
    const other = `tovix_session=${await signIn({ email: 'other@tovix.test', password: 'tovix-other' })}`;
    const path = (await call('POST', '/api/auth/github/link/start', {}, other)).body.path;
    const again = (await callbackOf('github', path)).searchParams.get('link');
    const refused = await call('POST', '/api/auth/github/link', { ticket: again }, other);
    assert.equal(refused.status, 409);
    assert.equal(refused.body.merge.via, 'github');
    assert.equal(refused.body.merge.this.contact, 'other@tovix.test');
    assert.equal(refused.body.merge.other.contact, 'test@tovix.test');
    assert.equal((await call('GET', '/api/auth/me', undefined, other)).body.githubLinked, false);
  });
});

describe('repository access', () => {
  it('points at the GitHub domain, whose redirect address leads to the program', async () => {
    const cookie = `tovix_session=${await signIn()}`;
    const connect = await call('POST', '/api/space/github/connect?app=1', undefined, cookie);
    const authorize = new URL(connect.body.url);
    assert.equal(`${authorize.origin}${authorize.pathname}`, 'https://github.test/login/oauth/authorize');
    const redirect = new URL(authorize.searchParams.get('redirect_uri'));
    assert.equal(redirect.pathname, '/__dev/github/callback');
    const back = await page(`${redirect.pathname}?code=c1&state=${authorize.searchParams.get('state')}`);
    assert.equal(back.status, 302);
    const repo = new URL(back.location);
    assert.equal(`${repo.protocol}//${repo.host}`, 'tovix://github-repo');
    const finished = await call(
      'POST',
      '/api/space/github/finish',
      { code: repo.searchParams.get('code'), state: repo.searchParams.get('state') },
      cookie,
    );
    assert.equal(finished.status, 200);
    assert.equal(finished.body.connected, true);
  });
});
