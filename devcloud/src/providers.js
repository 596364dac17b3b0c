// GitHub and Apple sign-in and account linking as the program's sign-in
// windows see them: a start page (by default a consent page whose "同意" link
// goes to the callback page), and the callback page, which redirects to the
// program's own address tovix://github?… or tovix://apple?…. The page and
// the callback's query are chosen by POST /__dev/auth, so tests can make the
// window meet pop-ups, downloads, foreign links and cookies.
import { randomBytes } from 'node:crypto';

import { accountRecord } from './state.js';
import { detail, jsonBody, sendJson } from './http.js';
import { sessionCookie } from './session.js';
import { mergeOffer } from './signin.js';

const PROVIDERS = {
  github: { start: '/api/auth/github', callback: '/api/auth/github/callback', title: 'GitHub' },
  apple: { start: '/api/auth/apple/start', callback: '/api/auth/apple/callback', title: 'Apple' },
};
export const START_PAGES = ['consent', 'redirect', 'blank', 'open', 'download', 'foreign', 'cookie'];
export const CALLBACK_QUERIES = ['ticket', 'link', 'error', 'both', 'none'];
export const PROVIDER_ERROR = '对方没让登录';
const WINDOW_COOKIE = 'devcloud_window';

// Made on first use, dropped by reset().
function data(state) {
  state.providers ??= {
    setup: {
      github: { page: 'consent', query: null, account: 'test' },
      apple: { page: 'consent', query: null, account: 'test' },
    },
    tickets: new Map(), // ticket -> slug, good for one sign-in
    links: new Map(), // link value -> {provider, identity}
    binds: new Set(), // bind values handed out by /link/start
  };
  return state.providers;
}

const escape = (s) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

function sendHtml(res, status, title, body, headers = {}) {
  const html = `<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>${escape(title)}</title></head><body>${body}</body></html>`;
  res.writeHead(status, {
    'content-type': 'text/html; charset=utf-8',
    'content-length': Buffer.byteLength(html),
    ...headers,
  });
  res.end(html);
}

// The provider identity that signs in: the one of the set-up account.
const identityOf = (provider, slug) => `${provider}:${slug}`;

// The account whose link holds this identity.
function holderOf(state, provider, identity) {
  for (const [slug, linked] of state.links) if (linked[provider] === identity) return state.account(slug);
  return null;
}

function startPage(provider) {
  const p = PROVIDERS[provider];
  return ({ req, res, url, state }) => {
    const setup = data(state).setup[provider];
    const bind = url.searchParams.get('bind');
    const callback = bind === null ? p.callback : `${p.callback}?bind=${encodeURIComponent(bind)}`;
    const title = `用 ${p.title} 登录`;
    const agree = (attrs) => `<h1>${title}</h1><p>devcloud 的同意页</p><a id="agree" ${attrs}>同意</a>`;
    switch (setup.page) {
      case 'redirect':
        res.writeHead(302, { location: callback, 'content-length': 0 });
        return res.end();
      case 'blank':
        return sendHtml(res, 200, title, agree(`href="${escape(callback)}" target="_blank"`));
      case 'open':
        return sendHtml(
          res,
          200,
          title,
          agree(`href="#" onclick="window.open(${escape(JSON.stringify(callback))}); return false"`),
        );
      case 'download':
        return sendHtml(res, 200, title, agree(`href="${escape(callback)}${bind === null ? '?' : '&'}download=1"`));
      case 'foreign':
        return sendHtml(res, 200, title, agree('href="https://elsewhere.invalid/"'));
      case 'cookie': {
        // Whether this window's session brought the cookie an earlier page set.
        const seen = (req.headers.cookie ?? '').includes(`${WINDOW_COOKIE}=`) ? '有' : '没有';
        return sendHtml(res, 200, title, `${agree(`href="${escape(callback)}"`)}<p id="cookie">${seen}</p>`, {
          'set-cookie': `${WINDOW_COOKIE}=1; Path=/; Max-Age=3600`,
        });
      }
      default:
        return sendHtml(res, 200, title, agree(`href="${escape(callback)}"`));
    }
  };
}

function callbackPage(provider) {
  return ({ res, url, state }) => {
    const d = data(state);
    const setup = d.setup[provider];
    if (url.searchParams.get('download') === '1') {
      const bytes = 'not a page\n';
      res.writeHead(200, {
        'content-type': 'application/octet-stream',
        'content-disposition': 'attachment; filename="devcloud.bin"',
        'content-length': Buffer.byteLength(bytes),
      });
      return res.end(bytes);
    }
    const linking = url.searchParams.has('bind');
    const query = setup.query ?? (linking ? 'link' : 'ticket');
    const pairs = new URLSearchParams();
    if (query === 'ticket' || query === 'both') {
      const ticket = randomBytes(12).toString('hex');
      d.tickets.set(ticket, { provider, slug: setup.account });
      pairs.set('ticket', ticket);
    }
    if (query === 'link') {
      const link = randomBytes(12).toString('hex');
      d.links.set(link, { provider, identity: identityOf(provider, setup.account) });
      pairs.set('link', link);
    }
    if (query === 'error' || query === 'both') pairs.set('error', PROVIDER_ERROR);
    const text = pairs.toString();
    res.writeHead(302, { location: `tovix://${provider}${text ? `?${text}` : ''}`, 'content-length': 0 });
    res.end();
  };
}

const needAccount = (ctx) => {
  if (ctx.account) return true;
  detail(ctx.res, 401, 'Not authenticated', ctx.headers);
  return false;
};

function ticketRoute(provider) {
  return (ctx) => {
    const tickets = data(ctx.state).tickets;
    const ticket = jsonBody(ctx.body)?.ticket;
    const entry = typeof ticket === 'string' ? tickets.get(ticket) : undefined;
    if (!entry || entry.provider !== provider) return detail(ctx.res, 400, '这次登录失效了，再来一次', ctx.headers);
    tickets.delete(ticket);
    const account = ctx.state.account(entry.slug);
    if (!account) return detail(ctx.res, 404, '这个账号已经没了', ctx.headers);
    if (ctx.token) ctx.state.closeSession(ctx.token);
    const token = ctx.state.openSession(account.slug, ctx.req);
    sendJson(ctx.res, 200, accountRecord(account, ctx.state.links), { 'set-cookie': [sessionCookie(token)] });
  };
}

function linkStartRoute(provider) {
  return (ctx) => {
    if (!needAccount(ctx)) return;
    const bind = randomBytes(8).toString('hex');
    data(ctx.state).binds.add(bind);
    sendJson(ctx.res, 200, { path: `${PROVIDERS[provider].start}?bind=${bind}` }, ctx.headers);
  };
}

// {ticket: the link value}: links the provider identity to the signed-in
// account; one that another account holds answers 409 with a merge offer.
function linkRoute(provider) {
  return (ctx) => {
    if (!needAccount(ctx)) return;
    const links = data(ctx.state).links;
    const value = jsonBody(ctx.body)?.ticket;
    const entry = typeof value === 'string' ? links.get(value) : undefined;
    if (!entry || entry.provider !== provider) return detail(ctx.res, 400, '这次关联失效了，再来一次', ctx.headers);
    links.delete(value);
    const holder = holderOf(ctx.state, provider, entry.identity);
    if (holder && holder.slug !== ctx.account.slug)
      return sendJson(
        ctx.res,
        409,
        {
          detail: `这个 ${PROVIDERS[provider].title} 账号已经关联在别的账号上了`,
          merge: mergeOffer(ctx.state, ctx.account, holder, entry.identity, provider),
        },
        ctx.headers,
      );
    ctx.state.links.set(ctx.account.slug, { ...ctx.state.links.get(ctx.account.slug), [provider]: entry.identity });
    sendJson(ctx.res, 200, accountRecord(ctx.account, ctx.state.links), ctx.headers);
  };
}

export const providerRoutes = {};
for (const provider of Object.keys(PROVIDERS)) {
  const p = PROVIDERS[provider];
  providerRoutes[`GET ${p.start}`] = startPage(provider);
  providerRoutes[`GET ${p.callback}`] = callbackPage(provider);
  providerRoutes[`POST /api/auth/${provider}/ticket`] = ticketRoute(provider);
  providerRoutes[`POST /api/auth/${provider}/link/start`] = linkStartRoute(provider);
  providerRoutes[`POST /api/auth/${provider}/link`] = linkRoute(provider);
}

// Pages and sign-ins of the windows that never sign in by themselves under --signed-in.
export const PROVIDER_PATHS = Object.entries(PROVIDERS).flatMap(([provider, p]) => [
  p.start,
  p.callback,
  `/api/auth/${provider}/ticket`,
]);

export const providerDevRoutes = {
  // {provider, page, query, account}: what the provider's start page shows
  // (START_PAGES), what its callback carries (CALLBACK_QUERIES; null: a link
  // value when linking, else a ticket) and whose identity signs in or links.
  'POST /__dev/auth': ({ res, state, body }) => {
    const r = jsonBody(body) ?? {};
    if (!PROVIDERS[r.provider]) return detail(res, 422, 'provider is "github" or "apple"');
    const setup = data(state).setup[r.provider];
    if (r.page !== undefined) {
      if (!START_PAGES.includes(r.page)) return detail(res, 422, `page is one of ${START_PAGES.join(', ')}`);
      setup.page = r.page;
    }
    if (r.query !== undefined) {
      if (r.query !== null && !CALLBACK_QUERIES.includes(r.query))
        return detail(res, 422, `query is null or one of ${CALLBACK_QUERIES.join(', ')}`);
      setup.query = r.query;
    }
    if (r.account !== undefined) {
      if (!state.account(r.account)) return detail(res, 404, 'no such account');
      setup.account = r.account;
    }
    sendJson(res, 200, { ...setup });
  },
};
