// In-memory state of the stand-in cloud: fixed test accounts, live sessions,
// the log of received requests and the canned replies set by tests.
import { randomBytes } from 'node:crypto';

export const SESSION_COOKIE = 'tovix_session';

// Fixed test accounts. The first one is the account `--signed-in` uses.
export const ACCOUNTS = Object.freeze([
  Object.freeze({
    slug: 'test',
    email: 'test@tovix.test',
    password: 'tovix-test',
    name: '测试用户',
    phone: '',
    admin: false,
  }),
  Object.freeze({
    slug: 'other',
    email: 'other@tovix.test',
    password: 'tovix-other',
    name: '另一个用户',
    phone: '',
    admin: false,
  }),
]);

// What GET /api/auth/me answers for an account (the password stays here).
// `links`: account slug -> the provider identities linked to it (providers.js).
export function accountRecord(account, links = new Map()) {
  return {
    slug: account.slug,
    email: account.email,
    name: account.name,
    phone: account.phone,
    githubLinked: Boolean(links.get(account.slug)?.github),
    appleLinked: Boolean(links.get(account.slug)?.apple),
    admin: account.admin,
    needsPhone: account.needsPhone === true,
  };
}

export class CloudState {
  constructor({ signedIn = false } = {}) {
    this.signedIn = signedIn;
    this.reset();
  }

  // Back to the state of a fresh start (accounts are fixed and stay).
  reset() {
    this.sessions = new Map(); // token -> account slug
    this.sessionInfo = new Map(); // token -> {userAgent, ip, createdAt}: the request that opened it
    this.requests = [];
    this.replies = [];
    this.nextRequestId = 1;
    this.spaces = new Map(); // account slug -> its catalogue data (space/)
    this.spaceDelays = []; // slowed catalogue answers (space/)
    this.newAccounts = []; // accounts made by signing in with a code (signin.js)
    this.signin = null; // codes sent and sign-in hand-offs (signin.js)
    this.passwords = new Map(); // account slug -> a password set by a reset (signin.js)
    this.links = new Map(); // account slug -> {github, apple}: linked provider identities (providers.js)
    this.update = null; // the release the download site serves (update.js)
    this.providers = null; // provider pages' set-up, tickets and link values (providers.js)
  }

  allAccounts() {
    return [...ACCOUNTS, ...this.newAccounts];
  }

  account(slug) {
    return this.allAccounts().find((a) => a.slug === slug) ?? null;
  }

  // A reset password replaces the fixed one until reset().
  accountByLogin(email, password) {
    const found = this.allAccounts().find((a) => a.email !== '' && a.email === email);
    if (!found) return null;
    const current = this.passwords.get(found.slug) ?? found.password;
    return current && current === password ? found : null;
  }

  // `req`: the request that signs in, whose user agent, address and time the session keeps.
  // The account's password now (a reset or change replaces the fixed one).
  passwordOf(account) {
    return this.passwords.get(account.slug) ?? account.password;
  }

  // Ends every session of the account; the number ended.
  closeSessionsOf(slug, except = null) {
    let ended = 0;
    for (const [t, s] of [...this.sessions]) if (s === slug && t !== except && this.closeSession(t)) ended++;
    return ended;
  }

  openSession(slug, req) {
    const token = randomBytes(24).toString('base64url');
    this.sessions.set(token, slug);
    this.sessionInfo.set(token, {
      userAgent: String(req?.headers?.['user-agent'] ?? ''),
      ip: String(req?.socket?.remoteAddress ?? '').replace(/^::ffff:/, ''),
      createdAt: Math.floor(Date.now() / 1000),
    });
    return token;
  }

  // The account of a session token, or null when the token is unknown.
  sessionAccount(token) {
    if (!token) return null;
    const slug = this.sessions.get(token);
    return slug ? this.account(slug) : null;
  }

  closeSession(token) {
    this.sessionInfo.delete(token);
    return this.sessions.delete(token);
  }

  record(entry) {
    const rec = { id: this.nextRequestId++, time: Date.now(), ...entry };
    this.requests.push(rec);
    return rec;
  }

  // Canned replies: {method, path, status, body, text, headers, delayMs, reset, times}.
  // A later reply for the same method and path replaces an earlier one.
  setReply(reply) {
    this.replies = this.replies.filter((r) => !(r.method === reply.method && r.path === reply.path));
    this.replies.push(reply);
  }

  clearReply(method, path) {
    const before = this.replies.length;
    this.replies = this.replies.filter((r) => !(r.method === method && r.path === path));
    return before - this.replies.length;
  }

  // The canned reply for a request, used up by one when it has a count.
  takeReply(method, pathWithQuery) {
    const pathname = pathWithQuery.split('?')[0];
    const found = this.replies.find(
      (r) =>
        (r.method === '*' || r.method === method) &&
        (r.path.includes('?') ? r.path === pathWithQuery : r.path === pathname),
    );
    if (!found) return null;
    if (typeof found.times === 'number') {
      found.times -= 1;
      if (found.times <= 0) this.replies = this.replies.filter((r) => r !== found);
    }
    return found;
  }
}
