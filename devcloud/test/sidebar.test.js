import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { startCloud } from './harness.js';

describe('chat list writes', () => {
  const { client, dev } = startCloud({ signedIn: true });
  const { call, ok } = client();

  it('answers archive with the schedules that stop and brings a trashed chat back', async () => {
    const made = await ok('POST', '/api/space/chats', { text: '订机票' });
    assert.deepEqual(await ok('POST', `/api/space/projects/${made.id}/archive`), { ok: true, schedules: 0 });
    await ok('POST', `/api/space/projects/${made.id}/unarchive`);
    await ok('POST', `/api/space/projects/${made.id}/trash`);
    assert.equal((await call('GET', `/api/space/projects/${made.id}`)).status, 404);
    await ok('POST', `/api/space/projects/${made.id}/unarchive`);
    const back = await ok('GET', `/api/space/projects/${made.id}`);
    assert.equal(back.archived, false);
    assert.ok((await ok('GET', '/api/space/projects')).items.some((f) => f.id === made.id));
  });

  it('undoes and redoes a turn checkpoint with the result it was given', async () => {
    const { deskProjectId } = (await dev('/__dev/space')).body;
    const checkpoints = [
      { seq: 3, files: ['a.md', 'b.md'], restored: [], skipped: ['a.md', 'b.md'] },
      { seq: 5, files: ['c.md'] },
    ];
    assert.equal((await dev('/__dev/space', 'POST', { checkpoints })).status, 200);
    const q = `project=${encodeURIComponent(deskProjectId)}`;
    const { items } = await ok('GET', `/api/space/checkpoints?${q}`);
    assert.deepEqual(
      items.map((c) => [c.seq, c.count, c.undone]),
      [
        [3, 2, false],
        [5, 1, false],
      ],
    );
    assert.deepEqual(await ok('POST', `/api/space/checkpoints/${items[0].id}/undo?${q}`), {
      restored: [],
      removed: [],
      skipped: ['a.md', 'b.md'],
    });
    assert.equal((await call('POST', `/api/space/checkpoints/${items[0].id}/undo?${q}`)).status, 409);
    assert.equal((await ok('GET', `/api/space/checkpoints?${q}`)).items[0].undone, true);
    await ok('POST', `/api/space/checkpoints/${items[0].id}/redo?${q}`);
    assert.equal((await call('POST', `/api/space/checkpoints/nope/undo?${q}`)).status, 404);
    assert.equal((await call('DELETE', '/api/space/checkpoints')).status, 204);
    assert.deepEqual((await ok('GET', `/api/space/checkpoints?${q}`)).items, []);
    assert.equal((await dev('/__dev/space', 'POST', { checkpoints: 'x' })).status, 400);
  });

  it('reports the memory limit it was given', async () => {
    assert.equal((await ok('GET', '/api/space/memory')).max, 200);
    await dev('/__dev/space', 'POST', { memoryMax: 1 });
    assert.equal((await ok('GET', '/api/space/memory')).max, 1);
  });

  it('tells whether GitHub is offered and linked, and adds a folder of a computer with its repository', async () => {
    assert.deepEqual(await ok('GET', '/api/space/github'), {
      configured: true,
      linked: false,
      connected: false,
      login: null,
    });
    const { items } = await ok('GET', '/api/space/projects');
    const source = await ok('POST', `/api/space/projects/${items[0].id}/sources`, {
      kind: 'folder',
      device: 'lnx-1',
      path: '/home/ann/site',
      repo: 'ann/site',
    });
    assert.deepEqual([source.kind, source.path, source.repo], ['folder', '/home/ann/site', 'ann/site']);
  });
});
