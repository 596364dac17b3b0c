// Turn checkpoints: the files a turn changed, which the user may put back as
// they were (undo) and then bring the changes back (redo). Tests set them up
// through /__dev/space {checkpoints}, each with the result its undo reports.
import { chatOf } from './folders.js';
import { fail, notFound } from './reply.js';

const list = (v) => (Array.isArray(v) ? v.map(String) : []);

// One checkpoint as given to /__dev/space: {project, chat, seq, files, restored, removed, skipped, undone}.
export function makeCheckpoint(space, given, n) {
  const project = typeof given.project === 'string' ? given.project : space.deskProjectId;
  const folder = space.folder(project);
  if (!folder) throw new Error(`checkpoint ${n}: no folder ${project}`);
  const chat = typeof given.chat === 'string' ? given.chat : space.mainThread(folder).id;
  const files = list(given.files);
  return {
    id: `cp-${n + 1}`,
    chat,
    seq: Number(given.seq ?? 1),
    files,
    undone: given.undone === true,
    result: {
      restored: given.restored === undefined ? files : list(given.restored),
      removed: list(given.removed),
      skipped: list(given.skipped),
    },
  };
}

const view = (c) => ({ id: c.id, seq: c.seq, count: c.files.length, files: c.files, undone: c.undone });

export function checkpointRoutes(r) {
  r.add('GET', '/api/space/checkpoints', ({ space, q }) => {
    const { thread } = chatOf(space, q);
    return { items: space.checkpoints.filter((c) => c.chat === thread.id).map(view) };
  });

  for (const action of ['undo', 'redo']) {
    r.add('POST', `/api/space/checkpoints/:id/${action}`, ({ space, params, q }) => {
      const { thread } = chatOf(space, q);
      const c = space.checkpoints.find((x) => x.id === params.id && x.chat === thread.id);
      if (!c) throw notFound();
      if (c.undone === (action === 'undo')) throw fail(409, action === 'undo' ? '已经撤销过了' : '没有撤销过');
      c.undone = action === 'undo';
      return c.result;
    });
  }
}
