// The sign-in endpoints under /api/auth/.
import { accountRecord } from './state.js';
import { detail, jsonBody, sendJson } from './http.js';
import { clearSessionCookie, sessionCookie } from './session.js';

// Routes take (ctx) with {req, res, state, body, account, token, headers}; `headers`
// carries the Set-Cookie of an automatic sign-in (--signed-in) for the answer.
export const authRoutes = {
  'POST /api/auth/login': (ctx) => {
    const input = jsonBody(ctx.body);
    if (!input || typeof input.email !== 'string' || typeof input.password !== 'string') {
      detail(ctx.res, 422, '要填邮箱和密码', ctx.headers);
      return;
    }
    const account = ctx.state.accountByLogin(input.email.trim(), input.password);
    if (!account) {
      detail(ctx.res, 401, '邮箱或密码不对', ctx.headers);
      return;
    }
    if (ctx.token) ctx.state.closeSession(ctx.token);
    const token = ctx.state.openSession(account.slug, ctx.req);
    sendJson(ctx.res, 200, accountRecord(account, ctx.state.links), { 'set-cookie': [sessionCookie(token)] });
  },

  'GET /api/auth/me': (ctx) => {
    if (!ctx.account) {
      detail(ctx.res, 401, 'Not authenticated', ctx.headers);
      return;
    }
    sendJson(ctx.res, 200, accountRecord(ctx.account, ctx.state.links), ctx.headers);
  },

  'POST /api/auth/logout': (ctx) => {
    if (ctx.token) ctx.state.closeSession(ctx.token);
    sendJson(ctx.res, 200, { ok: true }, { 'set-cookie': [clearSessionCookie()] });
  },
};

// Paths that never sign in by themselves under --signed-in.
export const NO_AUTO_SIGN_IN = new Set(['/api/auth/login', '/api/auth/logout']);
