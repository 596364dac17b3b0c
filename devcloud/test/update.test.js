import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { startCloud } from './harness.js';

describe('download site of updates', () => {
  const { url, call } = startCloud();
  const manifest = { version: '1.0.10', build: '2026112402', platforms: {} };

  it('serves nothing until a release is set, then the manifest and the package', async () => {
    assert.equal((await call('GET', '/download/linux/latest.json')).status, 404);
    const set = await call('POST', '/__dev/update', { manifest, file: Buffer.from('PK zip').toString('base64') });
    assert.equal(set.status, 200);
    const got = await call('GET', '/download/linux/latest.json');
    assert.deepEqual(got.body, manifest);
    const pkg = await call('GET', '/download/linux/package.zip');
    assert.equal(pkg.res.headers.get('content-type'), 'application/octet-stream');
    assert.equal(pkg.body.toString(), 'PK zip');
  });

  it('answers the package with the status it was told', async () => {
    await call('POST', '/__dev/update', { manifest, file: '', status: 500 });
    assert.equal((await call('GET', '/download/linux/package.zip')).status, 500);
  });

  it('stalls after the bytes it was told', async () => {
    await call('POST', '/__dev/update', {
      manifest,
      file: Buffer.from('0123456789').toString('base64'),
      stallAfterBytes: 4,
    });
    const res = await fetch(url('/download/linux/package.zip'));
    const reader = res.body.getReader();
    const first = await reader.read();
    assert.equal(Buffer.from(first.value).toString(), '0123');
    const next = await Promise.race([reader.read(), new Promise((r) => setTimeout(() => r('waiting'), 300))]);
    assert.equal(next, 'waiting');
    await reader.cancel();
  });

  it('refuses what is no release', async () => {
    for (const body of [
      {},
      { manifest: 'x' },
      { manifest, file: 3 },
      { manifest, status: 'ok' },
      { manifest, stallAfterBytes: -1 },
    ])
      assert.equal((await call('POST', '/__dev/update', body)).status, 400, JSON.stringify(body));
  });
});
