// The mail accounts of a space: the list the program's mail worker reads (a
// bare array), each account's credential (a password, or a token with its
// `expires`; 409 once the authorisation is revoked), and the status reports
// the program sends. Tests set them per account slug through /__dev/mail.
// Credentials name IP-literal hosts only, so a mail test never asks DNS.
// Judging answers by the verdict mode set through /__dev/mail: "echo" (one
// verdict per item), "none", "unrelated" (verdicts for messages not sent) or
// "partial" (the first item only); every judge call is kept. The mail page's
// drafting answers what /__dev/mail set as `assist`; every call is kept.
import { randomBytes } from 'node:crypto';
import { isIP } from 'node:net';

import { fail, notFound } from './reply.js';

function account(space, id) {
  const found = space.mailAccounts.find((a) => a.id === id);
  if (!found) throw notFound();
  return found;
}

export function mailRoutes(r) {
  r.add('GET', '/api/space/mail/accounts', ({ space }) => space.mailAccounts);
  r.add('DELETE', '/api/space/mail/accounts/:id', ({ space, params }) => {
    account(space, params.id);
    space.mailAccounts = space.mailAccounts.filter((a) => a.id !== params.id);
    delete space.mailCredentials[params.id];
  });
  r.add('GET', '/api/space/mail/accounts/:id/credential', ({ space, params }) => {
    account(space, params.id);
    const credential = space.mailCredentials[params.id];
    if (credential === undefined) throw notFound();
    if (credential === 'revoked') throw fail(409, '授权已失效');
    return credential;
  });
  r.add('POST', '/api/space/mail/accounts/:id/status', ({ space, params, body }) => {
    account(space, params.id);
    space.mailStatuses.push({ id: params.id, body: body ?? null });
    return { ok: true };
  });
  r.add('POST', '/api/space/mail/judge', ({ space, body }) => {
    space.mailJudgeCalls.push(body ?? null);
    const items = Array.isArray(body?.items) ? body.items : [];
    const verdict = (item) => ({ messageId: item?.messageId ?? '', important: true, gist: '要看' });
    switch (space.mailVerdicts) {
      case 'none':
        return { items: [] };
      case 'unrelated':
        return { items: [verdict({ messageId: '<unrelated@devcloud>' })] };
      case 'partial':
        return { items: items.slice(0, 1).map(verdict) };
      default:
        return { items: items.map(verdict) };
    }
  });
  pageRoutes(r);
}

// What the mail page asks of the cloud: the offered providers, address
// detection, connecting, editing and the assistant's scripted drafting.
const PROVIDERS = {
  microsoft: { provider: 'microsoft', name: 'Outlook', oauth: true },
  qq: {
    provider: 'qq',
    name: 'QQ 邮箱',
    settingsUrl: 'https://wx.mail.qq.com/account',
    imap: { host: 'imap.qq.com', port: 993 },
    smtp: { host: 'smtp.qq.com', port: 465 },
  },
  163: {
    provider: '163',
    name: '网易邮箱',
    settingsUrl: 'https://mail.163.com',
    imap: { host: 'imap.163.com', port: 993 },
    smtp: { host: 'smtp.163.com', port: 465 },
  },
};
const DOMAINS = {
  'outlook.com': 'microsoft',
  'hotmail.com': 'microsoft',
  'live.com': 'microsoft',
  'qq.com': 'qq',
  'foxmail.com': 'qq',
  '163.com': '163',
};
export const WRONG_CODE = 'wrong-code';
// Where a credential's named host goes: an address that never answers (no DNS is asked).
const UNREACHABLE = '192.0.2.1';

function detect(address) {
  const at = address.lastIndexOf('@');
  if (at <= 0 || at === address.length - 1) throw fail(422, '邮箱地址不对');
  const domain = address.slice(at + 1).toLowerCase();
  return PROVIDERS[DOMAINS[domain]] ?? { provider: 'manual', name: domain, manual: true };
}

const server = (given, fallback) => {
  const host = String(given?.host ?? fallback?.host ?? '');
  const port = Number(given?.port ?? fallback?.port ?? 0);
  return { host: isIP(host) === 0 ? UNREACHABLE : host, port };
};

function pageRoutes(r) {
  r.add('GET', '/api/space/mail', ({ space }) => ({ providers: { microsoft: space.mailMicrosoft === true } }));
  r.add('GET', '/api/space/mail/detect', ({ q }) => detect(q.get('address') ?? ''));
  // {address, password, label, color, imap, smtp}: the record, and the password kept for the worker.
  // The password "wrong-code" is refused as a mail server would.
  r.add('POST', '/api/space/mail/accounts', ({ space, body }) => {
    const address = typeof body?.address === 'string' ? body.address.trim() : '';
    const found = detect(address);
    if (typeof body?.password !== 'string' || body.password === '') throw fail(422, '请填授权码');
    if (found.manual && (!body.imap?.host || !body.smtp?.host)) throw fail(400, '连不上这个邮箱，请填收发信服务器');
    if (body.password === WRONG_CODE) throw fail(400, '邮箱没登上：授权码不对');
    const existing = space.mailAccounts.find((a) => a.address === address);
    const record = existing ?? { id: `m${space.mailAccounts.length + 1}-${Date.now() % 100000}`, address };
    Object.assign(record, {
      label: typeof body.label === 'string' ? body.label : '',
      color: typeof body.color === 'string' ? body.color : '#3B6FD8',
      status: 'ok',
    });
    if (!existing) space.mailAccounts.push(record);
    space.mailCredentials[record.id] = {
      address,
      imap: server(body.imap, found.imap),
      smtp: server(body.smtp, found.smtp),
      auth: { kind: 'password', user: address, secret: body.password },
    };
    return record;
  });
  r.add('PATCH', '/api/space/mail/accounts/:id', ({ space, params, body }) => {
    const found = account(space, params.id);
    if (typeof body?.label === 'string') found.label = body.label;
    if (typeof body?.color === 'string') found.color = body.color;
    return found;
  });
  // The Outlook authorisation: the address to open, carrying a state that /finish takes once.
  r.add('GET', '/api/mail/oauth/microsoft/start', ({ space, q, url }) => {
    const state = randomBytes(12).toString('hex');
    space.mailOauthStates.push(state);
    const next = `${url.origin}/__dev/mail/oauth/redirect?${new URLSearchParams({ code: 'devcloud', state })}`;
    if (q.get('app') === '1') return { url: next };
    throw fail(400, '请在 Tovix App 里连接 Outlook');
  });
  r.add('POST', '/api/mail/oauth/microsoft/finish', ({ space, body }) => {
    const at = space.mailOauthStates.indexOf(body?.state);
    if (at < 0) throw fail(400, '授权已过期，请重新连接');
    space.mailOauthStates.splice(at, 1);
    if (typeof body?.code !== 'string' || body.code === '')
      throw fail(400, typeof body?.error === 'string' ? body.error : '没拿到授权');
    const address = 'me@outlook.com';
    let record = space.mailAccounts.find((a) => a.address === address);
    if (!record) {
      record = { id: `ms${space.mailAccounts.length + 1}`, address, label: 'Outlook', color: '#3B6FD8', status: 'ok' };
      space.mailAccounts.push(record);
    }
    space.mailCredentials[record.id] = {
      address,
      imap: { host: UNREACHABLE, port: 993 },
      smtp: { host: UNREACHABLE, port: 587 },
      auth: {
        kind: 'xoauth2',
        user: address,
        token: `token-${body.code}`,
        expires: Math.floor(Date.now() / 1000) + 3600,
      },
    };
    return { ok: true, account: record };
  });
  r.add('POST', '/api/space/mail/assist', ({ space, body }) => {
    space.mailAssistCalls.push(body ?? null);
    return space.mailAssist;
  });
}

const VERDICT_MODES = ['echo', 'none', 'unrelated', 'partial'];

// The hosts of a credential, checked to be IP literals.
function checkHosts(id, credential) {
  if (credential === 'revoked') return;
  if (!credential || typeof credential !== 'object')
    throw new Error(`credential of ${id} must be an object or "revoked"`);
  for (const side of ['imap', 'smtp']) {
    const host = credential[side]?.host;
    if (host !== undefined && isIP(String(host)) === 0)
      throw new Error(`credential of ${id}: ${side}.host must be an IP address, not a name`);
  }
}

// {accounts: [records], credentials: {id: MailCredential | "revoked"}, verdicts, microsoft
// (whether Outlook sign-in is offered), assist (the drafting answer)}: replaces
// what is given, for the space of `account` (a slug).
export function setMail(space, r) {
  if (r.accounts !== undefined) {
    if (!Array.isArray(r.accounts)) throw new Error('accounts must be a list');
    space.mailAccounts = r.accounts;
  }
  if (r.credentials !== undefined) {
    if (!r.credentials || typeof r.credentials !== 'object') throw new Error('credentials must be an object');
    for (const [id, c] of Object.entries(r.credentials)) checkHosts(id, c);
    Object.assign(space.mailCredentials, r.credentials);
  }
  if (r.microsoft !== undefined) space.mailMicrosoft = r.microsoft === true;
  if (r.assist !== undefined) {
    if (!r.assist || typeof r.assist !== 'object') throw new Error('assist must be {draft, changed, reply}');
    space.mailAssist = r.assist;
  }
  if (r.verdicts !== undefined) {
    if (!VERDICT_MODES.includes(r.verdicts)) throw new Error(`verdicts must be one of ${VERDICT_MODES.join(', ')}`);
    space.mailVerdicts = r.verdicts;
  }
}

export function mailSnapshot(space) {
  return {
    accounts: space.mailAccounts,
    credentials: space.mailCredentials,
    statuses: space.mailStatuses,
    verdicts: space.mailVerdicts,
    judgeCalls: space.mailJudgeCalls,
    microsoft: space.mailMicrosoft,
    assistCalls: space.mailAssistCalls,
  };
}

// The redirect address of an Outlook authorisation (GET /__dev/mail/oauth/redirect):
// on to the program's own address with the code, or the error, it was given
// and the state, as the identity platform's redirect would land there.
export function mailOauthRedirect({ res, url }) {
  const query = new URLSearchParams();
  const error = url.searchParams.get('error');
  if (error !== null) query.set('error', error);
  else query.set('code', url.searchParams.get('code') ?? 'devcloud');
  const state = url.searchParams.get('state');
  if (state !== null) query.set('state', state);
  res.writeHead(302, { location: `tovix://mail-oauth?${query}`, 'content-length': 0 });
  res.end();
}
