// The stand-in cloud's HTTP server: the cloud API under /api/, the control
// API under /__dev/, WebSocket upgrades by path.
import http from 'node:http';

import { authRoutes, NO_AUTO_SIGN_IN } from './auth.js';
import { devRoutes } from './dev.js';
import { EventStreams } from './events.js';
import { Hands } from './hands.js';
import { streamRoutes } from './streams.js';
import { BodyTooLarge, detail, parseCookies, readBody, sendEmpty } from './http.js';
import { sessionCookie } from './session.js';
import { PROVIDER_PATHS, providerDevRoutes, providerRoutes } from './providers.js';
import { SIGNIN_PATHS, signinDevRoutes, signinRoutes } from './signin.js';
import { CHAT_STREAM } from './space/chat.js';
import { handleSpace, spaceDevRoute, spaceDevRoutes } from './space/index.js';
import { updateDevRoutes, updateRoutes } from './update.js';
import { serveStatic } from './static.js';
import { ACCOUNTS, CloudState, SESSION_COOKIE } from './state.js';

// WebSocket endpoints by path: (req, socket, head, cloud) => void.
export const upgradeRoutes = {
  '/api/hands': (req, socket, head, cloud) => cloud.hands.upgrade(req, socket, head),
  '/__dev/echo': (req, socket, head, cloud) => cloud.hands.echoUpgrade(req, socket, head),
};

function sendCanned(res, reply) {
  const headers = { ...reply.headers };
  let payload = '';
  if (reply.text !== undefined) {
    payload = reply.text;
    if (!Object.keys(headers).some((h) => h.toLowerCase() === 'content-type'))
      headers['content-type'] = 'text/plain; charset=utf-8';
  } else if (reply.body !== undefined) {
    payload = JSON.stringify(reply.body);
    if (!Object.keys(headers).some((h) => h.toLowerCase() === 'content-type'))
      headers['content-type'] = 'application/json';
  }
  headers['content-length'] = Buffer.byteLength(payload);
  res.writeHead(reply.status, headers);
  res.end(payload);
}

export class Devcloud {
  // `githubDomain`: the host of the GitHub authorisation page that repository connections go to.
  constructor({ signedIn = false, uiDir = null, githubDomain = 'github.com' } = {}) {
    this.state = new CloudState({ signedIn });
    this.state.githubDomain = githubDomain;
    this.uiDir = uiDir;
    this.events = new EventStreams();
    this.timers = new Set();
    this.hands = new Hands(this);
    this.server = http.createServer((req, res) => {
      this.handle(req, res).catch((err) => {
        if (!res.headersSent) detail(res, 500, `devcloud: ${err.message}`);
        else res.destroy();
      });
    });
    this.server.on('upgrade', (req, socket, head) => {
      const pathname = new URL(req.url, 'http://devcloud').pathname;
      const route = upgradeRoutes[pathname];
      if (route) {
        route(req, socket, head, this);
        return;
      }
      socket.end('HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
    });
  }

  listen(port = 0, host = '127.0.0.1') {
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, host, () => {
        this.server.off('error', reject);
        const addr = this.server.address();
        this.url = `http://${host}:${addr.port}`;
        resolve(this.url);
      });
    });
  }

  // Back to a fresh start: no sessions, requests, canned replies, open
  // streams or link; every space back to its seed.
  reset() {
    this.state.reset();
    this.events.closeAll();
    this.hands.reset();
  }

  close() {
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    this.events.closeAll();
    this.hands.close();
    return new Promise((resolve) => {
      this.server.close(() => resolve());
      this.server.closeAllConnections();
    });
  }

  later(ms, fn) {
    const t = setTimeout(() => {
      this.timers.delete(t);
      fn();
    }, ms);
    this.timers.add(t);
  }

  async handle(req, res) {
    const url = new URL(req.url, 'http://devcloud');
    const path = url.pathname + url.search;
    let body;
    try {
      body = await readBody(req);
    } catch (err) {
      if (err instanceof BodyTooLarge) detail(res, 413, err.message);
      return;
    }

    if (url.pathname.startsWith('/__dev/')) {
      const key = `${req.method} ${url.pathname}`;
      const route =
        devRoutes[key] ??
        spaceDevRoutes[key] ??
        streamRoutes[key] ??
        signinDevRoutes[key] ??
        spaceDevRoute(req.method, url.pathname) ??
        providerDevRoutes[key] ??
        updateDevRoutes[key];
      if (!route) {
        detail(res, 404, 'Not Found');
        return;
      }
      route({ req, res, url, body, cloud: this, state: this.state, events: this.events, hands: this.hands });
      return;
    }

    this.state.record({ method: req.method, path, headers: req.headers, body: body.toString('utf8') });

    const canned = this.state.takeReply(req.method, path);
    if (canned) {
      const answer = () => {
        if (res.destroyed) return;
        if (canned.reset) {
          req.socket.resetAndDestroy();
          return;
        }
        sendCanned(res, canned);
      };
      if (canned.delayMs > 0) this.later(canned.delayMs, answer);
      else answer();
      return;
    }

    let token = parseCookies(req.headers.cookie).get(SESSION_COOKIE) || null;
    let account = this.state.sessionAccount(token);
    const headers = {};
    if (
      !account &&
      this.state.signedIn &&
      url.pathname.startsWith('/api/') &&
      !NO_AUTO_SIGN_IN.has(url.pathname) &&
      !SIGNIN_PATHS.includes(url.pathname) &&
      !PROVIDER_PATHS.includes(url.pathname)
    ) {
      account = ACCOUNTS[0];
      token = this.state.openSession(account.slug, req);
      headers['set-cookie'] = [sessionCookie(token)];
    }
    const ctx = { req, res, url, body, state: this.state, account, token: account ? token : null, headers };

    const routeKey = `${req.method} ${url.pathname}`;
    const route = authRoutes[routeKey] ?? signinRoutes[routeKey] ?? providerRoutes[routeKey] ?? updateRoutes[routeKey];
    if (route) {
      route(ctx);
      return;
    }
    // The live reply of one chat: its own stream, which only that chat's events reach.
    if (req.method === 'GET' && url.pathname === CHAT_STREAM) {
      if (!account) detail(res, 401, 'Not authenticated', headers);
      else if (!url.searchParams.get('chat')) detail(res, 422, '要给出对话', headers);
      else this.events.accept(url.pathname, res, headers, url.searchParams.get('chat'));
      return;
    }
    if (
      req.method === 'GET' &&
      url.pathname.startsWith('/api/') &&
      /text\/event-stream/.test(req.headers.accept ?? '')
    ) {
      this.events.accept(url.pathname, res, headers, url.searchParams.get('chat'));
      return;
    }
    if (url.pathname.startsWith('/api/') && handleSpace(this, ctx)) return;
    if (this.uiDir && !url.pathname.startsWith('/api/') && (await serveStatic(this.uiDir, req, res, url.pathname)))
      return;
    if (req.method === 'HEAD') {
      sendEmpty(res, 404, headers);
      return;
    }
    detail(res, 404, 'Not Found', headers);
  }
}
