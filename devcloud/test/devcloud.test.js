import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import net from 'node:net';
import { once } from 'node:events';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';

import { sessionFrom, startCloud } from './harness.js';

const indexJs = fileURLToPath(new URL('../index.js', import.meta.url));

function setCookies(res) {
  return res.headers.getSetCookie();
}

describe('sign-in', () => {
  const { url, call } = startCloud();
  it('signs in, answers /auth/me for the session and signs out', async () => {
    const login = await call('POST', '/api/auth/login', { email: 'test@tovix.test', password: 'tovix-test' });
    assert.equal(login.status, 200);
    assert.equal(login.body.slug, 'test');
    const token = sessionFrom(login.res);
    assert.ok(token && token.length >= 16);
    assert.match(setCookies(login.res)[0], /HttpOnly/);

    const me = await fetch(url('/api/auth/me'), { headers: { cookie: `a=1; tovix_session=${token}` } });
    assert.equal(me.status, 200);
    assert.deepEqual(Object.keys(await me.json()).sort(), [
      'admin',
      'appleLinked',
      'email',
      'githubLinked',
      'name',
      'needsPhone',
      'phone',
      'slug',
    ]);

    const out = await call('POST', '/api/auth/logout', {}, `tovix_session=${token}`);
    assert.equal(out.status, 200);
    assert.match(setCookies(out.res)[0], /^tovix_session=;.*Max-Age=0/);
    const again = await fetch(url('/api/auth/me'), { headers: { cookie: `tovix_session=${token}` } });
    assert.equal(again.status, 401);
  });

  it('refuses wrong and malformed sign-ins without a cookie', async () => {
    const cases = [
      [{ email: 'test@tovix.test', password: 'wrong' }, 401],
      [{ email: 'nobody@tovix.test', password: 'tovix-test' }, 401],
      [{ email: 'test@tovix.test' }, 422],
      [undefined, 422],
    ];
    for (const [body, status] of cases) {
      const r = await call('POST', '/api/auth/login', body);
      assert.equal(r.status, status, JSON.stringify(body));
      assert.equal(sessionFrom(r.res), undefined);
      assert.equal(typeof r.body.detail, 'string');
    }
  });

  it('answers 401 without a session and 404 for unknown paths', async () => {
    assert.equal((await fetch(url('/api/auth/me'))).status, 401);
    const unknown = await fetch(url('/api/nothing/here'));
    assert.equal(unknown.status, 404);
    assert.deepEqual(await unknown.json(), { detail: 'Not Found' });
  });
});

describe('--signed-in', () => {
  const { url, call, cloud } = startCloud({ signedIn: true });
  it('answers a call without a session as the test account and sets its cookie', async () => {
    const me = await fetch(url('/api/auth/me'));
    assert.equal(me.status, 200);
    assert.equal((await me.json()).slug, 'test');
    const token = sessionFrom(me);
    assert.ok(token);
    assert.equal(cloud.state.sessionAccount(token).slug, 'test');

    const second = await fetch(url('/api/auth/me'), { headers: { cookie: `tovix_session=${token}` } });
    assert.equal(second.status, 200);
    assert.equal(sessionFrom(second), undefined, 'a call with a live session gets no new cookie');
  });

  it('does not sign in by itself on sign-out', async () => {
    const out = await call('POST', '/api/auth/logout', {});
    assert.match(setCookies(out.res)[0], /^tovix_session=;/);
    assert.equal(cloud.state.sessions.size, 0);
  });
});

describe('control API', () => {
  const { url, call, dev, openStream } = startCloud();
  it('lists received requests with method, path, headers and body', async () => {
    await call('POST', '/api/auth/login?x=1', { email: 'a', password: 'b' }, undefined, {
      'x-tovix-client': 'linux/1.0.9+1',
    });
    const all = (await dev('/__dev/requests')).body;
    assert.equal(all.length, 1);
    const [r] = all;
    assert.equal(r.method, 'POST');
    assert.equal(r.path, '/api/auth/login?x=1');
    assert.equal(r.headers['x-tovix-client'], 'linux/1.0.9+1');
    assert.deepEqual(JSON.parse(r.body), { email: 'a', password: 'b' });
    assert.equal((await dev('/__dev/requests?path=/api/auth/me')).body.length, 0);
    await dev('/__dev/requests', 'DELETE');
    assert.equal((await dev('/__dev/requests')).body.length, 0);
  });

  it('serves canned replies by method and path, with headers, counts and delays', async () => {
    await dev('/__dev/reply', 'POST', {
      method: 'GET',
      path: '/api/auth/me',
      status: 503,
      body: { detail: 'down' },
      headers: { 'set-cookie': ['a=1', 'b=2; Max-Age=0'], 'x-extra': 'yes' },
      times: 1,
    });
    const first = await fetch(url('/api/auth/me?q=1'));
    assert.equal(first.status, 503);
    assert.deepEqual(await first.json(), { detail: 'down' });
    assert.deepEqual(setCookies(first), ['a=1', 'b=2; Max-Age=0']);
    assert.equal(first.headers.get('x-extra'), 'yes');
    assert.equal((await fetch(url('/api/auth/me'))).status, 401, 'used up after one answer');

    await dev('/__dev/reply', 'POST', { path: '/api/slow', status: 204, delayMs: 300 });
    const t0 = Date.now();
    const slow = await fetch(url('/api/slow'), { method: 'DELETE' });
    assert.equal(slow.status, 204);
    assert.ok(Date.now() - t0 >= 280);
    assert.equal((await dev('/__dev/reply', 'DELETE', { path: '/api/slow' })).body.removed, 1);
  });

  it('can reset the connection instead of answering', async () => {
    await dev('/__dev/reply', 'POST', { path: '/api/reset', reset: true });
    await assert.rejects(fetch(url('/api/reset')));
    assert.equal((await dev('/__dev/requests?path=/api/reset')).body.length, 1, 'the request is still recorded');
  });

  it('refuses malformed replies', async () => {
    for (const bad of [{}, { path: 'no-slash' }, { path: '/x', status: 'ok' }, { path: '/x', headers: [] }]) {
      assert.equal((await dev('/__dev/reply', 'POST', bad)).status, 400, JSON.stringify(bad));
    }
  });

  it('pushes events into an open event stream', async () => {
    const stream = await openStream('/api/space/health/stream');
    assert.equal(stream.res.statusCode, 200);
    assert.equal(stream.res.headers['content-type'], 'text/event-stream');
    const pushed = await dev('/__dev/events', 'POST', { path: '/api/space/health/stream', data: 'a\nb', event: 'x' });
    assert.equal(pushed.body.delivered, 1);
    assert.equal((await dev('/__dev/events', 'POST', { path: '/api/space/health/stream', end: true })).body.ended, 1);
    assert.equal(await stream.ended, 'end');
    assert.equal(Buffer.concat(stream.pieces).toString('utf8'), 'event: x\ndata: a\ndata: b\n\n');
  });

  it('refuses WebSocket upgrades on paths without an endpoint', async () => {
    const { port } = new URL(url('/'));
    const sock = net.connect(Number(port), '127.0.0.1');
    await once(sock, 'connect');
    sock.write(
      'GET /api/nowhere HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n',
    );
    let reply = '';
    sock.on('data', (c) => (reply += c));
    await once(sock, 'close');
    assert.match(reply, /^HTTP\/1.1 404/);
  });
});

describe('command line', () => {
  it('prints its address as the first line and stops on SIGTERM', async () => {
    const child = spawn(process.execPath, [indexJs, '--port', '0', '--signed-in'], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    child.stdout.setEncoding('utf8');
    let out = '';
    while (!out.includes('\n')) {
      const [chunk] = await once(child.stdout, 'data');
      out += chunk;
    }
    const m = /^devcloud listening on (http:\/\/127\.0\.0\.1:(\d+))\n/.exec(out);
    assert.ok(m, out);
    const me = await fetch(`${m[1]}/api/auth/me`);
    assert.equal(me.status, 200, '--signed-in is honoured');
    child.kill('SIGTERM');
    const [code] = await once(child, 'exit');
    assert.equal(code, 0);
  });

  it('refuses unknown arguments', async () => {
    const child = spawn(process.execPath, [indexJs, '--bogus'], { stdio: 'ignore' });
    const [code] = await once(child, 'exit');
    assert.equal(code, 2);
  });
});
