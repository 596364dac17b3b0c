import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { startCloud } from './harness.js';

describe('event stream control', () => {
  const { dev, openStream } = startCloud();

  it('counts the open streams of a path', async () => {
    assert.deepEqual((await dev('/__dev/streams?path=/api/s')).body, { path: '/api/s', open: 0 });
    await openStream('/api/s?chat=1');
    assert.equal((await dev('/__dev/streams?path=/api/s')).body.open, 1);
    assert.deepEqual((await dev('/__dev/streams')).body, [{ path: '/api/s', open: 1 }]);
  });

  it('writes bytes in separate pieces, then ends or drops the stream', async () => {
    for (const then of ['end', 'drop']) {
      const s = await openStream('/api/cut');
      // "中" is three bytes: the first cut falls inside it.
      const text = 'data: 中文\n\n';
      const res = await dev('/__dev/streams/write', 'POST', { path: '/api/cut', text, cuts: [7, 10], then });
      assert.deepEqual(res.body, { delivered: 1 });
      assert.equal(await s.ended, then === 'end' ? 'end' : 'broken');
      assert.deepEqual(
        s.pieces.map((p) => p.length),
        [7, 3, Buffer.byteLength(text) - 10],
        'one read per piece',
      );
      assert.equal(Buffer.concat(s.pieces).toString('utf8'), text);
    }
  });

  it('writes raw bytes given as base64 and drops on request', async () => {
    const s = await openStream('/api/raw');
    const bytes = Buffer.from([0x64, 0x61, 0x74, 0x61, 0x3a, 0xff, 0x0a]);
    await dev('/__dev/streams/write', 'POST', { path: '/api/raw', base64: bytes.toString('base64') });
    assert.deepEqual((await dev('/__dev/streams/drop', 'POST', { path: '/api/raw' })).body, { dropped: 1 });
    assert.equal(await s.ended, 'broken');
    assert.deepEqual(Buffer.concat(s.pieces), bytes);
  });

  it('refuses malformed writes', async () => {
    for (const bad of [
      {},
      { path: '/x' },
      { path: '/x', text: 'ab', cuts: [2] },
      { path: '/x', text: 'abc', cuts: [2, 1] },
      { path: '/x', text: 'a', gapMs: -1 },
      { path: '/x', text: 'a', then: 'later' },
    ]) {
      assert.equal((await dev('/__dev/streams/write', 'POST', bad)).status, 400, JSON.stringify(bad));
    }
  });
});
