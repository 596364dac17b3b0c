// The cloud API catalogue of the stand-in: every account gets its own space
// in memory (see data.js); the routes of each area live in their own file.
// Control calls under /__dev/space set the space's limits and slow answers down.
import { detail, jsonBody, sendJson } from '../http.js';
import { SpaceData, whole } from './data.js';
import { Router } from './router.js';
import { fail, send, sendError, SENT } from './reply.js';
import { assistantRoutes } from './assistant.js';
import { channelRoutes } from './channels.js';
import { checkpointRoutes, makeCheckpoint } from './checkpoints.js';
import { chatRoutes, scriptTurn, setMessages } from './chat.js';
import { deviceRoutes } from './devices.js';
import { fileRoutes, generatedKey } from './files.js';
import { folderRoutes } from './folders.js';
import { genuiRoutes, putFixtureImage, setActionAnswer, settleAction } from './genui.js';
import { mailOauthRedirect, mailRoutes, mailSnapshot, setMail } from './mail.js';
import { githubRoutes } from './github.js';
import { needRoutes } from './needs.js';
import { noticeRoutes } from './notices.js';
import { scheduleRoutes } from './schedules.js';

const router = new Router();
for (const add of [
  noticeRoutes,
  folderRoutes,
  chatRoutes,
  needRoutes,
  fileRoutes,
  githubRoutes,
  scheduleRoutes,
  assistantRoutes,
  channelRoutes,
  deviceRoutes,
  genuiRoutes,
  mailRoutes,
  checkpointRoutes,
])
  add(router);

// Control calls with an id in the path: POST /__dev/space/ui/action/{id} {status, result} settles that action.
export function spaceDevRoute(method, pathname) {
  const m = /^\/__dev\/space\/ui\/action\/([^/]+)$/.exec(pathname);
  if (method !== 'POST' || !m) return undefined;
  return control(({ res, state, url, body }) =>
    sendJson(res, 200, settleAction(spaceOf(state, accountFor(state, url)), decodeURIComponent(m[1]), jsonBody(body))),
  );
}

// The account's space, made on first use; CloudState.reset() forgets them all.
export function spaceOf(state, account) {
  if (!state.spaces.has(account.slug)) state.spaces.set(account.slug, new SpaceData(account));
  return state.spaces.get(account.slug);
}

function isJson(req) {
  return /^application\/(.+\+)?json/i.test(req.headers['content-type'] ?? '');
}

// A slow-down set through /__dev/space/delay for this request, used up by one.
function takeDelay(state, method, pathname) {
  const d = state.spaceDelays.find((x) => (x.method === '*' || x.method === method) && x.path === pathname);
  if (!d) return 0;
  if (d.times !== undefined && --d.times <= 0) state.spaceDelays = state.spaceDelays.filter((x) => x !== d);
  return d.delayMs;
}

// Answers a catalogue request; false when no route knows the path.
export function handleSpace(cloud, ctx) {
  const { req, res, url, state } = ctx;
  const found = router.match(req.method, url.pathname);
  if (!found) {
    if (!router.knows(url.pathname)) return false;
    detail(res, 405, 'Method Not Allowed', ctx.headers);
    return true;
  }
  if (!ctx.account && !found.public) {
    detail(res, 401, 'Not authenticated', ctx.headers);
    return true;
  }
  const answer = () => {
    if (res.destroyed) return;
    let body;
    if (ctx.body.length > 0 && isJson(req)) {
      body = jsonBody(ctx.body);
      if (body === undefined) {
        sendJson(
          res,
          422,
          { detail: [{ type: 'json_invalid', loc: ['body'], msg: 'JSON decode error' }] },
          ctx.headers,
        );
        return;
      }
    }
    const routeCtx = {
      ...ctx,
      space: ctx.account ? spaceOf(state, ctx.account) : null,
      q: url.searchParams,
      params: found.params,
      body,
      raw: ctx.body,
      later: (ms, fn) => cloud.later(ms, fn),
      events: cloud.events,
    };
    try {
      const value = found.handler(routeCtx);
      if (value !== SENT) send(routeCtx, 200, value);
    } catch (err) {
      sendError(routeCtx, err);
    }
  };
  const delay = takeDelay(state, req.method, url.pathname);
  if (delay > 0) cloud.later(delay, answer);
  else answer();
  return true;
}

function accountFor(state, url) {
  const slug = url.searchParams.get('account') ?? 'test';
  const account = state.account(slug);
  if (!account) throw fail(404, `no account ${slug}`);
  return account;
}

// A copy of a space for tests to look at (file contents left out).
function snapshot(space) {
  return {
    quotaBytes: space.quotaBytes,
    turnMs: space.turnMs,
    deskProjectId: space.deskProjectId,
    folders: space.folders,
    threads: space.threads,
    needs: space.needs,
    decisions: space.decisions.length,
    files: [...space.files.values()].map(({ bytes, ...f }) => f),
    views: space.views,
    crashes: space.crashes,
    feedback: space.feedback,
    checkpoints: space.checkpoints,
    memoryMax: space.memoryMax,
  };
}

const control = (fn) => (ctx) => {
  try {
    fn(ctx);
  } catch (err) {
    if (err?.status) sendJson(ctx.res, err.status === 404 ? 404 : 400, err.body);
    else detail(ctx.res, 400, String(err?.message ?? err));
  }
};

export const spaceDevRoutes = {
  // {account, accounts, credentials}: the mail accounts and credentials of that slug's space.
  'POST /__dev/mail': control(({ res, state, body }) => {
    const r = jsonBody(body);
    if (!r || typeof r !== 'object') throw new Error('give the mail accounts as an object');
    const account = state.account(typeof r.account === 'string' ? r.account : 'test');
    if (!account) throw new Error(`no account ${r.account}`);
    setMail(spaceOf(state, account), r);
    sendJson(res, 200, { ok: true });
  }),
  'GET /__dev/mail': control(({ res, state, url }) =>
    sendJson(res, 200, mailSnapshot(spaceOf(state, accountFor(state, url)))),
  ),
  'GET /__dev/mail/oauth/redirect': mailOauthRedirect,

  'GET /__dev/space': control(({ res, state, url }) =>
    sendJson(res, 200, snapshot(spaceOf(state, accountFor(state, url)))),
  ),

  // {quotaBytes, turnMs, consent, announcements, assistant, needs, checkpoints, memoryMax}: limits and records of the account's space;
  // `needs` replaces what waits for the user (each in the desk chat unless it names its own).
  'POST /__dev/space': control(({ res, state, url, body }) => {
    const r = jsonBody(body);
    if (!r || typeof r !== 'object') throw new Error('give an object of settings');
    const space = spaceOf(state, accountFor(state, url));
    if (r.quotaBytes !== undefined) {
      if (!Number.isFinite(r.quotaBytes) || r.quotaBytes < 0) throw new Error('quotaBytes must be a number of bytes');
      space.quotaBytes = r.quotaBytes;
    }
    if (r.turnMs !== undefined) {
      if (!Number.isFinite(r.turnMs) || r.turnMs < 0) throw new Error('turnMs must be milliseconds');
      space.turnMs = r.turnMs;
    }
    if (r.consent !== undefined) space.consent = r.consent;
    if (Array.isArray(r.announcements)) space.announcements = r.announcements;
    if (r.assistant !== undefined) {
      if (!r.assistant || typeof r.assistant !== 'object') throw new Error('assistant must be an object of fields');
      Object.assign(space.assistant, r.assistant);
    }
    if (r.needs !== undefined) {
      if (!Array.isArray(r.needs)) throw new Error('needs must be a list of waiting items');
      const desk = space.folders.find((f) => f.id === space.deskProjectId);
      const chat = desk ? space.mainThread(desk).id : undefined;
      space.needs = r.needs.map((n, i) => ({
        id: `n-set-${i + 1}`,
        projectId: space.deskProjectId,
        taskId: chat,
        at: whole(),
        ...n,
      }));
    }
    if (r.checkpoints !== undefined) {
      if (!Array.isArray(r.checkpoints)) throw new Error('checkpoints must be a list');
      space.checkpoints = r.checkpoints.map((c, i) => makeCheckpoint(space, c, i));
    }
    if (r.memoryMax !== undefined) {
      if (r.memoryMax !== null && !Number.isInteger(r.memoryMax))
        throw new Error('memoryMax must be a whole number or null');
      space.memoryMax = r.memoryMax;
    }
    sendJson(res, 200, { ok: true });
  }),

  // {project, chat, steps, reply, pieces, gapMs}: the next sentence in that chat gets a scripted turn.
  'POST /__dev/space/turn': control(({ res, state, url, body }) => {
    const r = jsonBody(body);
    if (!r || typeof r !== 'object') throw new Error('give the turn as an object');
    sendJson(res, 200, scriptTurn(spaceOf(state, accountFor(state, url)), r));
  }),

  // {project, chat, count | messages}: the chat's stored messages.
  'POST /__dev/space/messages': control(({ res, state, url, body }) => {
    const r = jsonBody(body);
    if (!r || typeof r !== 'object') throw new Error('give the messages as an object');
    sendJson(res, 200, setMessages(spaceOf(state, accountFor(state, url)), r));
  }),

  // {path, project, bytes, afterBytes, then}: GET /api/space/files/{path} streams a generated
  // file of that size; with afterBytes it stops there, then "stall" (open, silent) or "drop".
  'POST /__dev/space/file': control(({ res, state, url, body }) => {
    const r = jsonBody(body);
    if (!r || typeof r.path !== 'string' || !Number.isSafeInteger(r.bytes) || r.bytes < 0)
      throw new Error('give {path, bytes} with a whole number of bytes');
    if (r.afterBytes !== undefined && !(Number.isSafeInteger(r.afterBytes) && r.afterBytes < r.bytes))
      throw new Error('afterBytes must be a whole number below bytes');
    if (r.afterBytes !== undefined && r.then !== 'stall' && r.then !== 'drop')
      throw new Error('then must be "stall" or "drop"');
    const space = spaceOf(state, accountFor(state, url));
    space.generated ??= new Map();
    space.generated.set(generatedKey(r.project, r.path), { bytes: r.bytes, afterBytes: r.afterBytes, then: r.then });
    sendJson(res, 200, { ok: true });
  }),

  // {method, path, delayMs, times}: answers of that catalogue path come that much later.
  'POST /__dev/space/delay': control(({ res, state, body }) => {
    const r = jsonBody(body);
    if (!r || typeof r.path !== 'string' || !r.path.startsWith('/api/'))
      throw new Error('delay needs a path beginning with "/api/"');
    if (!Number.isFinite(r.delayMs) || r.delayMs < 0) throw new Error('delayMs must be milliseconds');
    const method = typeof r.method === 'string' ? r.method.toUpperCase() : '*';
    const path = r.path.split('?')[0];
    state.spaceDelays = state.spaceDelays.filter((x) => !(x.method === method && x.path === path));
    if (r.delayMs > 0)
      state.spaceDelays.push({
        method,
        path,
        delayMs: r.delayMs,
        times: Number.isInteger(r.times) && r.times > 0 ? r.times : undefined,
      });
    sendJson(res, 200, { ok: true });
  }),

  // {status, result}: how new tool actions of blocks are answered ("waiting" until settled).
  'POST /__dev/space/ui/action': control(({ res, state, url, body }) => {
    setActionAnswer(spaceOf(state, accountFor(state, url)), jsonBody(body));
    sendJson(res, 200, { ok: true });
  }),

  // {project, path}: a small PNG stored at that path, for images of replies.
  'POST /__dev/space/image': control(({ res, state, url, body }) => {
    sendJson(res, 200, putFixtureImage(spaceOf(state, accountFor(state, url)), jsonBody(body)));
  }),

  // The GitHub authorisation page of the stand-in: straight back to the callback.
  'GET /__dev/github/authorize': ({ res, url }) => {
    const state = url.searchParams.get('state') ?? '';
    res.writeHead(302, {
      location: `/__dev/github/callback?code=devcloud&state=${encodeURIComponent(state)}`,
      'content-length': 0,
    });
    res.end();
  },
  // The redirect address of the authorisation: on to the program's own address.
  'GET /__dev/github/callback': ({ res, url }) => {
    const query = new URLSearchParams({ code: url.searchParams.get('code') ?? 'devcloud' });
    query.set('state', url.searchParams.get('state') ?? '');
    res.writeHead(302, { location: `tovix://github-repo?${query}`, 'content-length': 0 });
    res.end();
  },
};
