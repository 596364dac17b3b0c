// The control API for tests, under /__dev/. Never part of the real cloud.
import { handsDevRoutes } from './hands.js';
import { detail, jsonBody, sendJson } from './http.js';

function badRequest(res, text) {
  detail(res, 400, text);
}

function requestsMatching(state, url) {
  const path = url.searchParams.get('path');
  const method = url.searchParams.get('method');
  return state.requests.filter(
    (r) => (!path || r.path.split('?')[0] === path) && (!method || r.method === method.toUpperCase()),
  );
}

export const devRoutes = {
  ...handsDevRoutes,

  'GET /__dev/requests': ({ res, state, url }) => sendJson(res, 200, requestsMatching(state, url)),

  'DELETE /__dev/requests': ({ res, state }) => {
    state.requests = [];
    sendJson(res, 200, { ok: true });
  },

  'POST /__dev/reply': ({ res, state, body }) => {
    const r = jsonBody(body);
    if (!r || typeof r !== 'object' || typeof r.path !== 'string' || !r.path.startsWith('/')) {
      badRequest(res, 'reply needs a path beginning with "/"');
      return;
    }
    const status = r.status ?? 200;
    if (!Number.isInteger(status) || status < 100 || status > 999) {
      badRequest(res, 'status must be an HTTP status number');
      return;
    }
    if (r.headers !== undefined && (typeof r.headers !== 'object' || r.headers === null || Array.isArray(r.headers))) {
      badRequest(res, 'headers must be an object of name to text (or list of texts)');
      return;
    }
    state.setReply({
      method: typeof r.method === 'string' ? r.method.toUpperCase() : '*',
      path: r.path,
      status,
      body: r.body,
      text: typeof r.text === 'string' ? r.text : undefined,
      headers: r.headers ?? {},
      delayMs: Number.isFinite(r.delayMs) && r.delayMs > 0 ? r.delayMs : 0,
      reset: r.reset === true,
      times: Number.isInteger(r.times) && r.times > 0 ? r.times : undefined,
    });
    sendJson(res, 200, { ok: true });
  },

  'DELETE /__dev/reply': ({ res, state, body }) => {
    const r = jsonBody(body) ?? {};
    if (typeof r.path !== 'string') {
      badRequest(res, 'give the path of the reply to remove');
      return;
    }
    const removed = state.clearReply(typeof r.method === 'string' ? r.method.toUpperCase() : '*', r.path);
    sendJson(res, 200, { removed });
  },

  'POST /__dev/events': ({ res, body, events }) => {
    const r = jsonBody(body);
    if (!r || typeof r.path !== 'string') {
      badRequest(res, 'events need the stream path');
      return;
    }
    if (r.end === true) {
      sendJson(res, 200, { ended: events.end(r.path) });
      return;
    }
    const data = typeof r.data === 'string' ? r.data : JSON.stringify(r.data ?? null);
    sendJson(res, 200, { delivered: events.push(r.path, { data, event: r.event, id: r.id }) });
  },

  'GET /__dev/sessions': ({ res, state }) =>
    sendJson(
      res,
      200,
      [...state.sessions.entries()].map(([token, slug]) => ({ token, slug })),
    ),

  'POST /__dev/reset': ({ res, cloud }) => {
    cloud.reset();
    sendJson(res, 200, { ok: true });
  },
};
