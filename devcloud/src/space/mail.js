// The mail accounts of a space: the list the program's mail worker reads (a
// bare array), each account's credential (a password, or a token with its
// `expires`; 409 once the authorisation is revoked), and the status reports
// the program sends. Tests set them per account slug through /__dev/mail.
// Credentials name IP-literal hosts only, so a mail test never asks DNS.
// Judging answers by the verdict mode set through /__dev/mail: "echo" (one
// verdict per item), "none", "unrelated" (verdicts for messages not sent) or
// "partial" (the first item only); every judge call is kept.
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

// {accounts: [records], credentials: {id: MailCredential | "revoked"}, verdicts}: replaces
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
