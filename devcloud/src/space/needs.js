// Decisions and approvals waiting for the user, and the log of decided ones.
import { whole } from './data.js';
import { fail, notFound, object } from './reply.js';

const ACTIONS = new Set(['approve', 'reject', 'always', 'never']);

function take(space, id) {
  const n = space.needs.find((x) => x.id === id);
  if (!n) throw fail(404, '这件事已经处理过了');
  space.needs = space.needs.filter((x) => x !== n);
  return n;
}

function log(space, n, status, extra = {}) {
  space.decisions.unshift({ ...n, status, via: 'app', decidedAt: whole(), canReask: true, ...extra });
}

export function needRoutes(r) {
  r.add('GET', '/api/space/needs', ({ space, q }) => {
    const project = q.get('project');
    let items = project ? space.needs.filter((n) => n.projectId === project) : space.needs;
    if (q.get('thread') === '1') items = items.filter((n) => n.taskId === q.get('chat'));
    return { items };
  });

  for (const action of ['skip', 'dismiss', 'reask', 'answer']) {
    r.add('POST', `/api/space/needs/:id/${action}`, ({ space, params, body }) => {
      if (action === 'reask') {
        const d = space.decisions.find((x) => x.id === params.id);
        if (!d) throw notFound();
        space.decisions = space.decisions.filter((x) => x !== d);
        space.needs.push({ ...d, status: undefined, reasked: true, at: whole() });
        return { ok: true };
      }
      const n = take(space, params.id);
      if (action === 'answer') {
        const answers = object(body).answers;
        if (!Array.isArray(answers) && (typeof answers !== 'object' || answers === null)) throw fail(422, '要给出回答');
        log(space, n, 'answered', { answers });
      } else log(space, n, action === 'skip' ? 'skipped' : 'dismissed');
      return { ok: true };
    });
  }

  r.add('POST', '/api/space/needs/:id/:action', ({ space, params, body }) => {
    if (!ACTIONS.has(params.action)) throw notFound();
    const input = object(body ?? {});
    const n = space.needs.find((x) => x.id === params.id);
    if (!n) throw fail(404, '这件事已经处理过了');
    if (n.digest && input.digest !== undefined && input.digest !== n.digest) throw fail(409, '内容变了，看一眼再批');
    take(space, params.id);
    if (input.policy === 'all' || input.policy === 'spend_and_irreversible')
      space.defaults.defaults = { ...space.defaults.defaults, policy: input.policy };
    log(space, n, params.action === 'reject' || params.action === 'never' ? 'rejected' : 'approved', {
      reason: input.note ?? '',
      policy: input.policy ?? null,
    });
    return { ok: true };
  });

  r.add('POST', '/api/space/handover/:taskId/done', ({ space, params }) => {
    const n = space.needs.find((x) => x.type === 'handover' && x.taskId === params.taskId);
    if (n) take(space, n.id);
    return { ok: true };
  });

  // Newest first; `before` is the last item's decidedAt of the previous page.
  r.add('GET', '/api/space/decisions', ({ space, q }) => {
    const limit = Math.min(200, Math.max(1, Number(q.get('limit') ?? 50) || 50));
    const kind = q.get('kind');
    const before = Number(q.get('before'));
    let list = [...space.decisions].sort((a, b) => b.decidedAt - a.decidedAt);
    if (kind) list = list.filter((d) => d.kind === kind);
    if (!q.has('before')) {
      const since = whole() - 90 * 86_400;
      const spendCents = space.decisions
        .filter((d) => d.kind === 'spend' && d.status === 'approved' && d.decidedAt >= since)
        .reduce((sum, d) => sum + (Number.isInteger(d.amountCents) ? d.amountCents : 0), 0);
      return { items: list.slice(0, limit), more: list.length > limit, spendCents };
    }
    if (Number.isFinite(before)) list = list.filter((d) => d.decidedAt < before);
    return { items: list.slice(0, limit), more: list.length > limit };
  });
}
