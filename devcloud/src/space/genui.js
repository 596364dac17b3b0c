// State, queries and actions of the generative-UI blocks, and map tiles.
// A block's state is kept per chat, message and block and comes back with the
// chat's messages as `uiState`; tool actions answer as the tests say
// (`/__dev/space/ui/action`) and come back as `uiActions`.
import { chatOf } from './folders.js';
import { fail, notFound, object, SENT, text } from './reply.js';

// A 1x1 grey PNG for every tile.
const TILE = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGO4AwAAzgDNhmKVTgAAAABJRU5ErkJggg==',
  'base64',
);

// A 24x16 PNG of two coloured halves, for images of replies.
export const FIXTURE_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAABgAAAAQCAIAAACDRijCAAAAH0lEQVR4nGOwzr9BEB0o0yKIGEYNGjVo1KBRgygzCADAYCmfTh3PpwAAAABJRU5ErkJggg==',
  'base64',
);

const QUERIES = {
  'schedules.list': (space) => ({ items: space.schedules.map(({ history, ...s }) => s) }),
};

const ACTION_ID = /^[A-Za-z0-9_-]{1,64}$/;

function whole(body, key) {
  const v = body[key];
  if (!Number.isInteger(v) || v < 0) throw fail(422, `${key} 要是非负整数`);
  return v;
}

const place = (thread, seq, block) => `${thread.id}\n${seq}\n${block}`;

// The chat's messages with the state and the actions their blocks keep.
export function withUi(space, thread, messages) {
  return messages.map((m) => {
    const uiState = {};
    const uiActions = {};
    for (const [key, state] of space.uiState) {
      const [chat, seq, block] = key.split('\n');
      if (chat === thread.id && Number(seq) === m.seq) uiState[block] = state;
    }
    for (const a of space.uiActions.values()) {
      if (a.chat !== thread.id || a.seq !== m.seq) continue;
      uiActions[a.block] ??= {};
      uiActions[a.block][a.node] = { id: a.id, status: a.status, result: a.result };
    }
    const extra = {};
    if (Object.keys(uiState).length) extra.uiState = uiState;
    if (Object.keys(uiActions).length) extra.uiActions = uiActions;
    return Object.keys(extra).length ? { ...m, ...extra } : m;
  });
}

export function genuiRoutes(r) {
  r.add('PUT', '/api/space/ui/state', ({ space, q, body }) => {
    object(body);
    const { thread } = chatOf(space, q);
    const seq = whole(body, 'seq');
    const block = whole(body, 'block');
    if (!body.state || typeof body.state !== 'object' || Array.isArray(body.state)) throw fail(422, 'state 要是对象');
    space.uiState.set(place(thread, seq, block), body.state);
    return undefined;
  });
  r.add('POST', '/api/space/ui/error', ({ space, q, body }) => {
    object(body);
    chatOf(space, q);
    whole(body, 'seq');
    whole(body, 'block');
    if (!Array.isArray(body.errors)) throw fail(422, 'errors 要是列表');
    return undefined;
  });
  r.add('POST', '/api/space/ui/query', ({ space, body }) => {
    const name = text(object(body), 'name', { max: 80 });
    const run = Object.hasOwn(QUERIES, name) ? QUERIES[name] : null;
    if (!run) throw fail(404, `没有这个查询：${name}`);
    return { data: run(space, body.args ?? {}) };
  });
  r.add('POST', '/api/space/ui/action', ({ space, q, body }) => {
    object(body);
    const id = text(body, 'id', { max: 64 });
    if (!ACTION_ID.test(id)) throw fail(422, 'id 只能是字母、数字、_ 和 -');
    const known = space.uiActions.get(id);
    if (known) return { status: known.status, result: known.result };
    const { thread } = chatOf(space, q);
    const answer = space.uiActionAnswer ?? { status: 'done', result: '办好了' };
    const a = {
      id,
      chat: thread.id,
      seq: whole(body, 'seq'),
      block: whole(body, 'block'),
      node: text(body, 'node', { max: 200 }),
      tool: text(body, 'tool', { max: 80 }),
      args: body.args ?? {},
      status: answer.status,
      result: answer.result,
    };
    space.uiActions.set(id, a);
    return { status: a.status, result: a.result };
  });
  r.add('GET', '/api/space/ui/action/:id', ({ space, params }) => {
    const a = space.uiActions.get(params.id);
    if (!a) throw notFound();
    return { status: a.status, result: a.result };
  });
  r.add('GET', '/api/space/ui/tiles/:z/:x/:y', ({ params, res, headers }) => {
    if (![params.z, params.x, params.y].every((v) => /^\d+$/.test(v))) throw notFound();
    res.writeHead(200, {
      'content-type': 'image/png',
      'content-length': TILE.length,
      'cache-control': 'max-age=86400',
      ...headers,
    });
    res.end(TILE);
    return SENT;
  });
}

const STATUSES = new Set(['sending', 'waiting', 'done', 'failed']);

function answerOf(r) {
  if (!r || typeof r !== 'object' || !STATUSES.has(r.status))
    throw new Error('status must be sending, waiting, done or failed');
  return { status: r.status, result: typeof r.result === 'string' ? r.result : '' };
}

// {status, result}: how the next new tool actions are answered.
export function setActionAnswer(space, r) {
  space.uiActionAnswer = answerOf(r);
}

// {status, result}: settles the action `id` (404 when unknown).
export function settleAction(space, id, r) {
  const a = space.uiActions.get(id);
  if (!a) throw fail(404, '没有这个动作');
  Object.assign(a, answerOf(r));
  return { id, status: a.status, result: a.result };
}

// {project, path}: the fixture image stored at that path of the folder's space.
export function putFixtureImage(space, r) {
  if (!r || typeof r.path !== 'string' || !r.path || r.path.startsWith('/') || r.path.split('/').includes('..'))
    throw new Error('give a relative path for the image');
  space.putFile(r.project ?? null, r.path, FIXTURE_PNG, 'image/png');
  return { path: r.path, bytes: FIXTURE_PNG.length };
}
