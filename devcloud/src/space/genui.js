// State, queries and actions of the generative-UI blocks, and map tiles.
import { fail, notFound, object, SENT, text } from './reply.js';

// A 1x1 grey PNG for every tile.
const TILE = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGO4AwAAzgDNhmKVTgAAAABJRU5ErkJggg==',
  'base64',
);

const scopeKey = (q) => `${q.get('project') ?? ''}/${q.get('chat') ?? ''}`;

export function genuiRoutes(r) {
  r.add('PUT', '/api/space/ui/state', ({ space, q, body }) => {
    space.uiState.set(scopeKey(q), object(body));
    return undefined;
  });
  r.add('POST', '/api/space/ui/error', ({ body }) => {
    object(body);
    return undefined;
  });
  r.add('POST', '/api/space/ui/query', ({ body }) => {
    const name = text(object(body), 'name', { max: 80 });
    if (name === 'fail') throw fail(400, '查不到');
    return { rows: [{ name, value: 1 }], args: body.args ?? null };
  });
  r.add('POST', '/api/space/ui/action', ({ space, body }) => {
    object(body);
    const id = space.id('a');
    space.uiActions.set(id, { id, status: 'done', result: { ok: true, action: body.name ?? null } });
    return { id, status: 'running' };
  });
  r.add('GET', '/api/space/ui/action/:id', ({ space, params }) => {
    const a = space.uiActions.get(params.id);
    if (!a) throw notFound();
    return a;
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
