// Sign-in by a one-time code (phone or e-mail), password resets, binding a
// phone number or an address (with an offer to merge when it belongs to another
// account), and sign-in hand-offs between devices (a QR code shown on one,
// approved on another).
// Codes are fixed so that tests and people can type them: every code sent is
// TEST_CODE. An unknown address or number gets a new account (`provisioning`).
import { randomBytes } from 'node:crypto';

import { accountRecord } from './state.js';
import { detail, jsonBody, sendJson } from './http.js';
import { sessionCookie } from './session.js';

export const TEST_CODE = '246810';
export const CODE_TTL_MS = 10 * 60 * 1000;
export const RESEND_GAP_MS = 60 * 1000;
export const MAX_TRIES = 5;
export const HANDOFF_TTL_S = 300;
export const MIN_PASSWORD = 8;
// Registration time of the fixed test accounts (Unix seconds): older than any new one.
const FIXED_CREATED_AT = 1767225600;

const PHONE = /^1\d{10}$/;
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

// The sign-in side of the cloud's state, made on first use and dropped by reset().
function data(state) {
  state.signin ??= { codes: new Map(), handoffs: new Map(), merges: new Map(), nextSlug: 1 };
  return state.signin;
}

function codeKey(kind, target, purpose) {
  return `${kind}:${purpose}:${target}`;
}

// Sends (records) a code; false when the last one went out less than a minute ago.
function sendCode(state, key, now = Date.now()) {
  const codes = data(state).codes;
  const last = codes.get(key);
  if (last && now - last.sentAt < RESEND_GAP_MS) return false;
  codes.set(key, { code: TEST_CODE, sentAt: now, tries: 0 });
  return true;
}

// null when the code is right (and uses it up), else [status, text].
function checkCode(state, key, code, now = Date.now()) {
  const codes = data(state).codes;
  const sent = codes.get(key);
  if (!sent) return [400, '先获取验证码'];
  if (now - sent.sentAt >= CODE_TTL_MS) return [400, '验证码过期了，重新发一个'];
  if (sent.tries >= MAX_TRIES) return [429, '错太多次了，重新发一个验证码'];
  if (code !== sent.code) {
    sent.tries += 1;
    return [400, '验证码不对'];
  }
  codes.delete(key);
  return null;
}

function newAccount(state, fields) {
  const d = data(state);
  // `seq` orders accounts by age; a merge keeps the older one.
  const seq = d.nextSlug++;
  const account = {
    slug: `new${seq}`,
    seq,
    createdAt: Math.floor(Date.now() / 1000),
    email: '',
    password: null,
    name: '',
    phone: '',
    admin: false,
    needsPhone: false,
    ...fields,
  };
  state.newAccounts.push(account);
  return account;
}

function byEmail(state, email) {
  return state.allAccounts().find((a) => a.email.toLowerCase() === email.toLowerCase()) ?? null;
}

function byPhone(state, phone) {
  return state.allAccounts().find((a) => a.phone === phone) ?? null;
}

// The account that holds this phone number or address.
const byContact = (state, kind, contact) => (kind === 'phone' ? byPhone(state, contact) : byEmail(state, contact));

function signIn(ctx, account, extra = {}) {
  if (ctx.token) ctx.state.closeSession(ctx.token);
  const token = ctx.state.openSession(account.slug, ctx.req);
  sendJson(
    ctx.res,
    200,
    { ...accountRecord(account, ctx.state.links), ...extra },
    { 'set-cookie': [sessionCookie(token)] },
  );
}

const textField = (input, key) => (input && typeof input[key] === 'string' ? input[key].trim() : '');

function codeRoute(kind, purposeOf, { signedIn = false } = {}) {
  return (ctx) => {
    const input = jsonBody(ctx.body);
    const target = textField(input, kind);
    if (signedIn && !ctx.account) return detail(ctx.res, 401, 'Not authenticated', ctx.headers);
    if (!(kind === 'phone' ? PHONE : EMAIL).test(target))
      return detail(ctx.res, 422, kind === 'phone' ? '手机号不对' : '邮箱不对', ctx.headers);
    if (!sendCode(ctx.state, codeKey(kind, target, purposeOf(input))))
      return detail(ctx.res, 429, '发得太频繁了，一分钟后再试', ctx.headers);
    sendJson(ctx.res, 200, { sent: true }, ctx.headers);
  };
}

function codeSignIn(kind) {
  return (ctx) => {
    const input = jsonBody(ctx.body);
    const target = textField(input, kind);
    const failed = checkCode(ctx.state, codeKey(kind, target, 'login'), textField(input, 'code'));
    if (failed) return detail(ctx.res, failed[0], failed[1]);
    const known = byContact(ctx.state, kind, target);
    if (known) return signIn(ctx, known);
    // A new account; one made by e-mail still has to bind a phone number.
    const account = newAccount(ctx.state, kind === 'phone' ? { phone: target } : { email: target, needsPhone: true });
    signIn(ctx, account, { provisioning: true });
  };
}

function needAccount(ctx) {
  if (ctx.account) return true;
  detail(ctx.res, 401, 'Not authenticated', ctx.headers);
  return false;
}

// A hand-off as the signed-in device sees it; null (answer sent) when unknown or expired.
function liveHandoff(ctx, id, now = Date.now()) {
  const h = typeof id === 'string' ? data(ctx.state).handoffs.get(id) : undefined;
  if (!h) {
    detail(ctx.res, 404, '找不到这个登录请求', ctx.headers);
    return null;
  }
  if (now >= h.expiresAt) {
    detail(ctx.res, 410, '这个登录请求过期了', ctx.headers);
    return null;
  }
  return h;
}

function createHandoff(state, { device = '', ip = '', expiresIn = HANDOFF_TTL_S } = {}) {
  const id = randomBytes(16).toString('base64url'); // 22 characters, as login links carry
  const secret = randomBytes(16).toString('hex');
  const h = { id, secret, device, ip, expiresAt: Date.now() + expiresIn * 1000, approvedBy: null };
  data(state).handoffs.set(id, h);
  return h;
}

// Binding a phone number or an address to the signed-in account. A number that
// belongs to another account answers 409 with a merge offer; an address, 409 alone.
function bindRoute(kind) {
  return (ctx) => {
    if (!needAccount(ctx)) return;
    const input = jsonBody(ctx.body);
    const contact = textField(input, kind);
    const failed = checkCode(ctx.state, codeKey(kind, contact, 'bind'), textField(input, 'code'));
    if (failed) return detail(ctx.res, failed[0], failed[1], ctx.headers);
    if (!ctx.state.newAccounts.includes(ctx.account))
      return detail(ctx.res, 403, kind === 'phone' ? '测试账号不能改手机号' : '测试账号不能改邮箱', ctx.headers);
    const holder = byContact(ctx.state, kind, contact);
    if (holder && holder.slug !== ctx.account.slug) {
      if (kind !== 'phone') return detail(ctx.res, 409, '这个邮箱已经绑在别的账号上了', ctx.headers);
      return sendJson(
        ctx.res,
        409,
        { detail: '这个手机号已经绑在别的账号上了', merge: mergeOffer(ctx.state, ctx.account, holder, contact) },
        ctx.headers,
      );
    }
    ctx.account[kind] = contact;
    if (kind === 'phone') ctx.account.needsPhone = false;
    sendJson(ctx.res, 200, accountRecord(ctx.account, ctx.state.links), ctx.headers);
  };
}

const contactOf = (account) => account.email || (account.phone ? `+86 ${account.phone}` : account.slug);
const createdAt = (account) => account.createdAt ?? FIXED_CREATED_AT;
const age = (account) => account.seq ?? 0;

// The older account stays; the offer's ticket is good for one merge by this account.
// `kind`: "phone", or the provider ("github", "apple") whose identity `contact` is.
export function mergeOffer(state, here, there, contact, kind = 'phone') {
  const ticket = randomBytes(12).toString('hex');
  const keep = age(here) <= age(there) ? 'this' : 'other';
  data(state).merges.set(ticket, { ticket, from: here.slug, to: there.slug, keep, kind, contact });
  return {
    ticket,
    keep,
    this: { contact: contactOf(here), createdAt: createdAt(here) },
    other: { contact: contactOf(there), createdAt: createdAt(there) },
    via: kind === 'phone' ? contact : kind,
  };
}

// The stand-in QR image of a hand-off: an SVG with its id written on it.
function handoffQrSvg(rawId) {
  const id = String(rawId).replace(/[^A-Za-z0-9_-]/g, '');
  return `<svg xmlns="http://www.w3.org/2000/svg" width="104" height="104"><rect width="104" height="104" fill="#fff"/><text x="4" y="56" font-size="7">${id}</text></svg>`;
}

export const signinRoutes = {
  'POST /api/auth/email/code': codeRoute('email', (input) => (input?.purpose === 'reset' ? 'reset' : 'login')),
  'POST /api/auth/email': codeSignIn('email'),
  'POST /api/auth/phone/code': codeRoute('phone', (input) => (input?.purpose === 'reset' ? 'reset' : 'login')),
  'POST /api/auth/phone': codeSignIn('phone'),

  'POST /api/auth/phone/bind/code': codeRoute('phone', () => 'bind', { signedIn: true }),
  'POST /api/auth/phone/bind': bindRoute('phone'),
  'POST /api/auth/email/bind/code': codeRoute('email', () => 'bind', { signedIn: true }),
  'POST /api/auth/email/bind': bindRoute('email'),

  // {ticket} of a merge offer: the account that goes is removed and its sessions
  // end; when the other account is kept this device is signed in to it.
  'POST /api/auth/merge': (ctx) => {
    if (!needAccount(ctx)) return;
    const merges = data(ctx.state).merges;
    const offer = merges.get(textField(jsonBody(ctx.body), 'ticket'));
    if (!offer || offer.from !== ctx.account.slug)
      return detail(ctx.res, 404, '这个合并请求失效了，再绑一次', ctx.headers);
    merges.delete(offer.ticket);
    const here = ctx.account;
    const there = ctx.state.account(offer.to);
    if (!there) return detail(ctx.res, 404, '另一个账号已经没了', ctx.headers);
    const [kept, gone] = offer.keep === 'this' ? [here, there] : [there, here];
    if (offer.kind === 'phone') {
      kept.phone = offer.contact;
      kept.needsPhone = false;
    } else {
      // A provider identity moves to the account that stays.
      ctx.state.links.delete(gone.slug);
      ctx.state.links.set(kept.slug, { ...ctx.state.links.get(kept.slug), [offer.kind]: offer.contact });
    }
    ctx.state.newAccounts = ctx.state.newAccounts.filter((a) => a !== gone);
    for (const [token, slug] of [...ctx.state.sessions])
      if (slug === gone.slug && token !== ctx.token) ctx.state.closeSession(token);
    if (kept === here) return sendJson(ctx.res, 200, { switched: false }, ctx.headers);
    if (ctx.token) ctx.state.closeSession(ctx.token);
    const token = ctx.state.openSession(kept.slug, ctx.req);
    sendJson(ctx.res, 200, { switched: true }, { 'set-cookie': [sessionCookie(token)] });
  },

  // {phone or email, code, password}: a code sent with purpose "reset" sets a new password and signs in.
  'POST /api/auth/reset': (ctx) => {
    const input = jsonBody(ctx.body);
    const kind = textField(input, 'phone') ? 'phone' : 'email';
    const target = textField(input, kind);
    const password = input && typeof input.password === 'string' ? input.password : '';
    if (!target) return detail(ctx.res, 422, '要填邮箱或手机号', ctx.headers);
    if (password.length < MIN_PASSWORD) return detail(ctx.res, 422, `密码至少 ${MIN_PASSWORD} 位`, ctx.headers);
    const failed = checkCode(ctx.state, codeKey(kind, target, 'reset'), textField(input, 'code'));
    if (failed) return detail(ctx.res, failed[0], failed[1], ctx.headers);
    const account = byContact(ctx.state, kind, target);
    if (!account)
      return detail(ctx.res, 404, kind === 'phone' ? '这个手机号没有账号' : '这个邮箱没有账号', ctx.headers);
    ctx.state.passwords.set(account.slug, password);
    signIn(ctx, account);
  },

  // The device that wants to sign in: a QR code to show and a poll for the answer.
  'POST /api/auth/handoff': (ctx) => {
    const h = createHandoff(ctx.state, {
      device: String(ctx.req.headers['user-agent'] ?? '').slice(0, 60),
      ip: ctx.req.socket.remoteAddress ?? '',
    });
    // The image travels as a data: address, which pages load under any origin
    // and content policy (the program's pages allow only their own images and data:).
    const qr = `data:image/svg+xml;base64,${Buffer.from(handoffQrSvg(h.id)).toString('base64')}`;
    sendJson(ctx.res, 200, { id: h.id, secret: h.secret, qr, expiresIn: HANDOFF_TTL_S, interval: 2 });
  },
  'POST /api/auth/handoff/poll': (ctx) => {
    const input = jsonBody(ctx.body);
    const h = data(ctx.state).handoffs.get(textField(input, 'id'));
    if (!h || h.secret !== textField(input, 'secret')) return detail(ctx.res, 404, '找不到这个登录请求');
    if (Date.now() >= h.expiresAt) return detail(ctx.res, 410, '二维码过期了');
    if (!h.approvedBy) return sendJson(ctx.res, 200, { status: 'pending' });
    data(ctx.state).handoffs.delete(h.id);
    signIn(ctx, ctx.state.account(h.approvedBy), { status: 'approved' });
  },

  // The signed-in device that approves it.
  'POST /api/auth/handoff/info': (ctx) => {
    if (!needAccount(ctx)) return;
    const h = liveHandoff(ctx, jsonBody(ctx.body)?.id);
    if (h)
      sendJson(
        ctx.res,
        200,
        { device: h.device, ip: h.ip, expiresIn: Math.max(1, Math.round((h.expiresAt - Date.now()) / 1000)) },
        ctx.headers,
      );
  },
  'POST /api/auth/handoff/approve': (ctx) => {
    if (!needAccount(ctx)) return;
    const h = liveHandoff(ctx, jsonBody(ctx.body)?.id);
    if (!h) return;
    h.approvedBy = ctx.account.slug;
    sendJson(ctx.res, 200, { ok: true }, ctx.headers);
  },
};

// Paths that never sign in by themselves under --signed-in.
export const SIGNIN_PATHS = [
  '/api/auth/email/code',
  '/api/auth/email',
  '/api/auth/phone/code',
  '/api/auth/phone',
  '/api/auth/reset',
  '/api/auth/handoff',
  '/api/auth/handoff/poll',
];

export const signinDevRoutes = {
  // {target, purpose}: the code sent to that phone or address counts as 11 minutes old
  // (expired, and a new one may be sent at once).
  'POST /__dev/codes/expire': ({ res, state, body }) => {
    const r = jsonBody(body);
    const target = textField(r, 'target');
    const kind = PHONE.test(target) ? 'phone' : 'email';
    const sent = data(state).codes.get(codeKey(kind, target, textField(r, 'purpose') || 'login'));
    if (!sent) return detail(res, 404, `no code was sent to ${target}`);
    sent.sentAt -= CODE_TTL_MS + RESEND_GAP_MS;
    sendJson(res, 200, { ok: true });
  },
  // {device, ip, expiresIn}: another device asks to be signed in; answers {id, secret, link}.
  'POST /__dev/handoff': ({ res, state, body }) => {
    const r = jsonBody(body) ?? {};
    const expiresIn = Number.isFinite(r.expiresIn) && r.expiresIn > 0 ? r.expiresIn : HANDOFF_TTL_S;
    const h = createHandoff(state, {
      device: typeof r.device === 'string' ? r.device : '',
      ip: typeof r.ip === 'string' ? r.ip : '',
      expiresIn,
    });
    sendJson(res, 200, { id: h.id, secret: h.secret, link: `tovix://login/${h.id}` });
  },
  // ?id=: {status: "pending" | "approved", by}.
  'GET /__dev/handoff': ({ res, state, url }) => {
    const h = data(state).handoffs.get(url.searchParams.get('id') ?? '');
    if (!h) return detail(res, 404, 'no such hand-off');
    sendJson(res, 200, { status: h.approvedBy ? 'approved' : 'pending', by: h.approvedBy });
  },
  // {id, account}: the hand-off is approved as that account (default "test"), as its phone app would.
  'POST /__dev/handoff/approve': ({ res, state, body }) => {
    const r = jsonBody(body) ?? {};
    const h = data(state).handoffs.get(textField(r, 'id'));
    if (!h) return detail(res, 404, 'no such hand-off');
    const account = state.account(textField(r, 'account') || 'test');
    if (!account) return detail(res, 404, 'no such account');
    h.approvedBy = account.slug;
    sendJson(res, 200, { ok: true });
  },
  // The hand-offs asked for, newest last: [{id, status}].
  'GET /__dev/handoffs': ({ res, state }) => {
    sendJson(
      res,
      200,
      [...data(state).handoffs.values()].map((h) => ({ id: h.id, status: h.approvedBy ? 'approved' : 'pending' })),
    );
  },
  // A stand-in QR image: an SVG with the hand-off id written on it.
  'GET /__dev/handoff/qr': ({ res, url }) => {
    const svg = handoffQrSvg(url.searchParams.get('id') ?? '');
    res.writeHead(200, { 'content-type': 'image/svg+xml', 'content-length': Buffer.byteLength(svg) });
    res.end(svg);
  },
};
