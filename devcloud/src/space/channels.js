// Channels the assistant talks through, their pairing and the routes of notices.
import { whole } from './data.js';
import { fail, notFound, object, text } from './reply.js';

// A pairing is waiting for 2 minutes, then it has expired.
export const PAIRING_SECONDS = 120;

function channel(space, id) {
  const c = space.channels.find((x) => x.id === id);
  if (!c) throw notFound();
  return c;
}

function pairingView(space, id) {
  const p = space.pairings.get(id);
  if (!p) return { state: 'none' };
  if (p.state === 'awaiting' && whole() > p.expiresAt) p.state = 'expired';
  return { state: p.state, code: p.code, qr: p.qr, expiresAt: p.expiresAt, pairedAs: p.pairedAs ?? null };
}

export function channelRoutes(r) {
  r.add('GET', '/api/space/routes', ({ space }) => ({
    channels: space.channels,
    kinds: space.channelKinds,
    routes: space.routes,
  }));

  // Changes only: a map of notice kind to channel id or "app".
  r.add('PUT', '/api/space/routes', ({ space, body }) => {
    const routes = object(body).routes;
    if (!routes || typeof routes !== 'object' || Array.isArray(routes)) throw fail(422, '要给出通知的去处');
    for (const [kind, target] of Object.entries(routes)) {
      if (!space.channelKinds.some((k) => k.id === kind)) throw fail(422, `不认识这种通知：${kind}`);
      if (target !== 'app' && channel(space, target).state !== 'paired') throw fail(409, '这个渠道还没连上');
    }
    Object.assign(space.routes, routes);
    return { routes: space.routes };
  });

  r.add('PUT', '/api/space/channels/:id/config', ({ space, params, body }) => {
    const c = channel(space, params.id);
    const values = object(body).values;
    if (!values || typeof values !== 'object') throw fail(422, '要给出设置');
    c.config = Object.fromEntries(Object.keys(values).map((k) => [k, '已填']));
    return { ok: true };
  });

  r.add('POST', '/api/space/channels/wechat/verify', ({ space, body }) => {
    const code = text(object(body), 'code');
    const p = space.pairings.get('wechat');
    if (!p || p.state !== 'verify') throw fail(409, '先扫码');
    if (code !== p.code) throw fail(400, '验证码不对');
    Object.assign(p, { state: 'paired', pairedAs: '微信用户' });
    Object.assign(channel(space, 'wechat'), { state: 'paired', pairedAs: p.pairedAs });
    space.assistant.wechatBound = true;
    return { ok: true };
  });

  r.add('POST', '/api/space/channels/:id/pair', ({ space, params, body }) => {
    channel(space, params.id);
    const code = String(100000 + (space.counter % 900000));
    space.pairings.set(params.id, {
      state: 'awaiting',
      code,
      qr: `tovix-pair:${params.id}:${code}`,
      target: object(body ?? {}).target ?? '',
      expiresAt: whole() + PAIRING_SECONDS,
    });
    return pairingView(space, params.id);
  });

  r.add('GET', '/api/space/channels/:id/pair', ({ space, params }) => {
    channel(space, params.id);
    return pairingView(space, params.id);
  });

  r.add('DELETE', '/api/space/channels/card', ({ space }) => {
    space.cardChannel = false;
    return undefined;
  });

  r.add('DELETE', '/api/space/channels/:id', ({ space, params }) => {
    const c = channel(space, params.id);
    Object.assign(c, { state: 'none', pairedAs: null });
    space.pairings.delete(c.id);
    for (const [kind, target] of Object.entries(space.routes)) if (target === c.id) space.routes[kind] = 'app';
    return undefined;
  });

  r.add('POST', '/api/space/channels/:id/test', ({ space, params }) => {
    const c = channel(space, params.id);
    if (c.state !== 'paired') throw fail(409, '这个渠道还没连上');
    return { ok: true };
  });
}
