// The open chat: its view, sentences and redos, export; and for folders kept
// on a computer, the outbox through which transcripts move between the
// computer and the cloud.
import { now } from './data.js';
import { chatOf, liveFolder } from './folders.js';
import { withUi } from './genui.js';
import { fail, object, SENT, text } from './reply.js';

export const WINDOW = 50;
export const SENTENCE_MAX = 8000;

export const rowToMessage = (r) => ({
  seq: r.seq,
  author: r.role === 'user' ? 'you' : 'tovix',
  ...(r.kind && r.kind !== 'steer' ? { kind: r.kind } : {}),
  text: typeof r.content === 'string' ? r.content : '',
  at: r.at,
});

export const messageToRow = (m) => ({
  seq: m.seq,
  role: m.author === 'you' ? 'user' : 'assistant',
  ...(m.author === 'you' ? { kind: 'steer' } : m.kind ? { kind: m.kind } : {}),
  content: m.text,
  at: m.at,
});

// Messages before a seq (when given), the last `limit` of them.
function windowOf(messages, q, body = {}) {
  const before = Number(body.before ?? q.get('before'));
  const limit = Number(body.limit ?? q.get('limit') ?? WINDOW);
  const kept = Number.isFinite(before) && before > 0 ? messages.filter((m) => m.seq < before) : messages;
  const n = Number.isInteger(limit) && limit > 0 ? limit : WINDOW;
  return kept.slice(Math.max(0, kept.length - n));
}

export { chatOf };

export const CHAT_STREAM = '/api/space/stream';
const streamOf = (thread) => `${CHAT_STREAM}?chat=${thread.id}`;

function view(folder, thread, messages) {
  return {
    taskId: thread.id,
    projectId: folder.id,
    busy: thread.busy,
    live: thread.busy ? (thread.live ?? []) : [],
    working: thread.busy ? { doing: thread.doing ?? '在想怎么回' } : null,
    dispatched: [],
    helpers: thread.busy ? (thread.helpers ?? []) : [],
    ...(thread.busy && thread.phase ? { phase: thread.phase } : {}),
    ...(thread.filed ? { filed: thread.filed } : {}),
    messages,
  };
}

const maxSeq = (rows) => rows.reduce((n, r) => (typeof r.seq === 'number' && r.seq > n ? r.seq : n), 0);

// A running turn; stopping it ends it without an answer.
function beginTurn(thread) {
  const turn = { stopped: false };
  thread.turns += 1;
  thread.turn = turn;
  thread.busy = true;
  thread.live = [];
  thread.doing = null;
  thread.helpers = [];
  thread.phase = null;
  return turn;
}

function endTurn(thread) {
  thread.turn = null;
  thread.busy = false;
  thread.live = [];
  thread.doing = null;
  thread.helpers = [];
  thread.phase = null;
}

// Runs the assistant's turn: at once, or after the account's turn time (busy meanwhile).
function answer(ctx, thread, reply) {
  if (ctx.space.turnMs > 0) {
    const turn = beginTurn(thread);
    ctx.later(ctx.space.turnMs, () => {
      if (turn.stopped) return;
      reply();
      endTurn(thread);
    });
  } else {
    thread.turns += 1;
    reply();
  }
}

const STREAM_WAIT_MS = 10_000;
const STREAM_POLL_MS = 50;

// A turn scripted through /__dev/space/turn: its steps show one by one in
// `live` (the last one as what it is doing), then, once the chat's reply
// stream is open (or after 10 s), "start" and one "delta" per piece go out,
// `gapMs` apart, and the reply is stored.
function runScript(ctx, thread, script) {
  const turn = beginTurn(thread);
  thread.helpers = script.helpers;
  thread.phase = script.phase;
  const push = (data) => ctx.events.push(streamOf(thread), { data: JSON.stringify(data) });
  const steps = [...script.steps];
  const pieces = [...script.pieces];
  const next = (ms, fn) => ctx.later(ms, () => !turn.stopped && fn());
  const speak = () => {
    push({ type: 'start' });
    const piece = () => {
      if (pieces.length) {
        push({ type: 'delta', text: pieces.shift() });
        next(script.gapMs, piece);
        return;
      }
      thread.messages.push({ seq: ++thread.seq, author: 'tovix', text: script.reply, at: now() });
      thread.lastAt = now();
      endTurn(thread);
    };
    next(script.gapMs, piece);
  };
  let waited = 0;
  const waitForStream = () => {
    if (ctx.events.count(streamOf(thread)) > 0 || waited >= STREAM_WAIT_MS) speak();
    else {
      waited += STREAM_POLL_MS;
      next(STREAM_POLL_MS, waitForStream);
    }
  };
  const step = () => {
    const s = steps.shift();
    if (s === undefined) {
      waitForStream();
      return;
    }
    thread.live.push({ text: s.text, at: now(), data: s.data });
    thread.doing = s.text;
    next(script.gapMs, step);
  };
  step();
}

function sayInCloud(ctx, folder, thread, sentence) {
  const t = now();
  thread.messages.push({ seq: ++thread.seq, author: 'you', text: sentence, at: t });
  thread.lastAt = t;
  thread.ran = true;
  folder.lastAt = t;
  const script = ctx.space.turnScripts?.get(thread.id);
  if (script) {
    ctx.space.turnScripts.delete(thread.id);
    runScript(ctx, thread, script);
    return;
  }
  answer(ctx, thread, () =>
    thread.messages.push({ seq: ++thread.seq, author: 'tovix', text: `收到：${sentence}`, at: now() }),
  );
}

// The chat a control call names by `project` and `chat` (the desk chat without either).
function scriptedChat(space, r) {
  const q = new URLSearchParams();
  if (typeof r.project === 'string' && r.project) q.set('project', r.project);
  if (typeof r.chat === 'string' && r.chat) q.set('chat', r.chat);
  return chatOf(space, q).thread;
}

// {project, chat, steps, reply, pieces, gapMs, helpers, phase}: how the next sentence in that chat is
// answered; `helpers` (sub-tasks {id, goal, status, doing, seconds}) and `phase` show while it runs.
export function scriptTurn(space, r) {
  const thread = scriptedChat(space, r);
  if (typeof r.reply !== 'string' || !r.reply) throw new Error('give the reply text');
  const steps = (Array.isArray(r.steps) ? r.steps : []).map((s) =>
    typeof s === 'string' ? { text: s, data: {} } : { text: String(s?.text ?? ''), data: s?.data ?? {} },
  );
  const pieces = Array.isArray(r.pieces) ? r.pieces.map(String) : [r.reply];
  const gapMs = r.gapMs ?? 300;
  if (!Number.isFinite(gapMs) || gapMs < 0) throw new Error('gapMs must be milliseconds');
  space.turnScripts ??= new Map();
  const helpers = (Array.isArray(r.helpers) ? r.helpers : []).map((h, i) => ({
    id: String(h?.id ?? `h${i + 1}`),
    goal: String(h?.goal ?? ''),
    status: String(h?.status ?? 'running'),
    ...(typeof h?.doing === 'string' ? { doing: h.doing } : {}),
    seconds: Number.isFinite(h?.seconds) ? h.seconds : 0,
  }));
  const phase = typeof r.phase === 'string' && r.phase ? r.phase : null;
  space.turnScripts.set(thread.id, { steps, reply: r.reply, pieces, gapMs, helpers, phase });
  return { chat: thread.id };
}

// What a fixture message may carry besides its author, kind, text and time.
const SHOWN = [
  'pending',
  'via',
  'viaGroup',
  'viaOrg',
  'askedIn',
  'merged',
  'events',
  'replies',
  'uiState',
  'uiActions',
  'decision',
  'changes',
  'projectId',
  'from',
  'body',
];
const shownFields = (m) =>
  Object.fromEntries(SHOWN.filter((k) => m && typeof m === 'object' && m[k] !== undefined).map((k) => [k, m[k]]));

// {project, chat, count | messages, filed}: the chat's stored messages replaced; `count`
// alternates the user's and the assistant's numbered sentences a minute apart; `filed`
// ({folderId, folderName}) asks the user whether the assistant filed the chat rightly.
export function setMessages(space, r) {
  const thread = scriptedChat(space, r);
  let list;
  if (Array.isArray(r.messages)) {
    const base = now() - r.messages.length * 60;
    list = r.messages.map((m, i) => ({
      seq: i + 1,
      author: m?.author === 'you' ? 'you' : 'tovix',
      ...(typeof m?.kind === 'string' ? { kind: m.kind } : {}),
      text: String(m?.text ?? ''),
      at: Number.isFinite(m?.at) ? m.at : base + i * 60,
      ...shownFields(m),
    }));
  } else if (Number.isInteger(r.count) && r.count >= 0) {
    const base = now() - r.count * 60;
    list = Array.from({ length: r.count }, (_, i) => ({
      seq: i + 1,
      author: i % 2 === 0 ? 'you' : 'tovix',
      text: `第 ${i + 1} 句`,
      at: base + i * 60,
    }));
  } else throw new Error('give count or messages');
  thread.messages = list;
  thread.seq = list.length;
  if (r.filed && typeof r.filed === 'object')
    thread.filed = { folderId: String(r.filed.folderId ?? ''), folderName: String(r.filed.folderName ?? '') };
  return { chat: thread.id, count: list.length };
}

// The rows the cloud works from for a chat kept on a computer: the page's
// transcript, or its own copy; a transcript behind the cloud's is refused.
function transcriptFor(thread, body) {
  if (Array.isArray(body.transcript)) {
    if (maxSeq(body.transcript) < thread.seq) throw fail(409, '这条对话在别处更新过了，先同步再发');
    return body.transcript;
  }
  if (thread.outbox?.items.length) return thread.outbox.items;
  if (thread.seq === 0) return [];
  throw fail(409, '这条对话在别处更新过了，先同步再发');
}

function sayKeptLocally(ctx, folder, thread, sentence, rows) {
  const t = now();
  const items = [...rows, { seq: maxSeq(rows) + 1, role: 'user', kind: 'steer', content: sentence, at: t }];
  thread.seq = maxSeq(items);
  thread.outbox = { items, seq: thread.seq };
  thread.ran = true;
  thread.lastAt = t;
  folder.lastAt = t;
  answer(ctx, thread, () => {
    thread.outbox.items.push({ seq: ++thread.seq, role: 'assistant', content: `收到：${sentence}`, at: now() });
    thread.outbox.seq = thread.seq;
  });
}

function localFolder(space, q) {
  const { folder, thread } = chatOf(space, q);
  if (!folder.localDevice) throw fail(409, '这个文件夹的记录在云端');
  const device = q.get('device');
  if (device !== null && device !== folder.localDevice) throw fail(409, '这个文件夹不在这台电脑上');
  return { folder, thread };
}

export function chatRoutes(r) {
  r.add('GET', '/api/space/chat', ({ space, q }) => {
    const { folder, thread } = chatOf(space, q);
    if (folder.localDevice) {
      // The cloud holds a kept chat only while a turn runs.
      const rows = thread.busy && thread.outbox ? thread.outbox.items : [];
      return view(folder, thread, windowOf(rows.map(rowToMessage), q));
    }
    return view(folder, thread, withUi(space, thread, windowOf(thread.messages, q)));
  });

  r.add('POST', '/api/space/chat', (ctx) => {
    const { folder, thread } = chatOf(ctx.space, ctx.q);
    const body = object(ctx.body);
    const sentence = text(body, 'text', { max: SENTENCE_MAX });
    if (!sentence.trim()) throw fail(422, '说点什么再发');
    if (folder.localDevice) sayKeptLocally(ctx, folder, thread, sentence, transcriptFor(thread, body));
    else sayInCloud(ctx, folder, thread, sentence);
    return { ok: true, taskId: thread.id, seq: thread.seq };
  });

  // Takes back the turn from the user's sentence `seq` on and asks it again.
  r.add('POST', '/api/space/chat/redo', (ctx) => {
    const { folder, thread } = chatOf(ctx.space, ctx.q);
    const body = object(ctx.body);
    const sentence = text(body, 'text', { max: SENTENCE_MAX });
    const seq = body.seq;
    if (!Number.isInteger(seq) || seq < 1) throw fail(422, '要说明从哪一句重来');
    if (folder.localDevice) {
      const rows = transcriptFor(thread, body).filter((row) => row.seq < seq);
      sayKeptLocally(ctx, folder, thread, sentence, rows);
    } else {
      if (!thread.messages.some((m) => m.seq === seq && m.author === 'you')) throw fail(404, '找不到那一句');
      thread.messages = thread.messages.filter((m) => m.seq < seq);
      sayInCloud(ctx, folder, thread, sentence);
    }
    return { ok: true, seq: thread.seq };
  });

  r.add('GET', '/api/space/chat/export', ({ space, q, res, headers }) => {
    const { folder, thread } = chatOf(space, q);
    const messages = folder.localDevice ? (thread.outbox?.items ?? []).map(rowToMessage) : thread.messages;
    const body = messages.map((m) => `${m.author === 'you' ? '你' : 'Tovix'}：${m.text}`).join('\n\n') + '\n';
    res.writeHead(200, {
      'content-type': 'text/plain; charset=utf-8',
      'content-length': Buffer.byteLength(body),
      ...headers,
    });
    res.end(body);
    return SENT;
  });

  // Ends the running turn without an answer.
  r.add('POST', '/api/space/chat/stop', (ctx) => {
    const { thread } = chatOf(ctx.space, ctx.q);
    if (thread.turn) thread.turn.stopped = true;
    if (thread.busy) {
      endTurn(thread);
      ctx.events.push(streamOf(thread), { data: JSON.stringify({ type: 'reset' }) });
    }
    return { ok: true };
  });

  // A new topic: later turns start afresh; the chat shows where.
  r.add('POST', '/api/space/chat/topic', ({ space, q }) => {
    const { thread } = chatOf(space, q);
    if (thread.busy) throw fail(409, '正在回话，等它说完');
    thread.messages.push({ seq: ++thread.seq, author: 'tovix', kind: 'topic', text: '换了个话题', at: now() });
    return { ok: true };
  });

  r.add('POST', '/api/space/chat/dispatched/stop', ({ space, q, body }) => {
    chatOf(space, q);
    text(object(body), 'key');
    return { ok: true };
  });

  r.add('GET', '/api/space/chat/outbox', ({ space, q }) => {
    const { thread } = localFolder(space, q);
    return {
      running: thread.busy,
      ran: thread.ran,
      items: thread.outbox?.items ?? [],
      seq: thread.outbox?.seq ?? thread.seq,
    };
  });

  // The computer saved the transcript up to `seq`; the cloud forgets its copy.
  r.add('POST', '/api/space/chat/outbox/ack', ({ space, q, body }) => {
    const { thread } = localFolder(space, q);
    const seq = object(body).seq;
    if (thread.busy || !thread.outbox || seq !== thread.outbox.seq) throw fail(409, '记录又变了，再取一次');
    thread.outbox = { items: [], seq };
    return { ok: true };
  });

  r.add('POST', '/api/space/chat/outbox/load', ({ space, q, body }) => {
    const { thread } = localFolder(space, q);
    const transcript = object(body).transcript;
    if (!Array.isArray(transcript)) throw fail(422, '要给出记录');
    if (thread.busy) throw fail(409, '正在回话，等它说完');
    thread.seq = Math.max(thread.seq, maxSeq(transcript));
    thread.outbox = { items: transcript, seq: thread.seq };
    if (transcript.length) thread.ran = true;
    return { ok: true };
  });

  r.add('POST', '/api/space/chat/render', ({ space, q, body }) => {
    const { folder, thread } = localFolder(space, q);
    const transcript = object(body).transcript;
    if (!Array.isArray(transcript)) throw fail(422, '要给出记录');
    return view(
      folder,
      thread,
      windowOf(transcript.filter((r) => r && typeof r.seq === 'number').map(rowToMessage), q, body),
    );
  });

  r.add('POST', '/api/space/projects/:id/to_cloud', ({ space, params, q, body }) => {
    const folder = liveFolder(space, params.id);
    if (!folder.localDevice) throw fail(409, '这个文件夹已经在云端');
    const device = q.get('device');
    if (device && device !== folder.localDevice) throw fail(409, '这个文件夹不在这台电脑上');
    const chats = object(body).chats ?? {};
    if (typeof chats !== 'object' || Array.isArray(chats)) throw fail(422, '要给出每条对话的记录');
    for (const t of space.threadsOf(folder)) {
      const rows = Array.isArray(chats[t.id]) ? chats[t.id] : (t.outbox?.items ?? []);
      t.messages = rows.map(rowToMessage);
      t.seq = Math.max(t.seq, maxSeq(rows));
      t.outbox = null;
    }
    folder.localDevice = null;
    folder.localDeviceName = null;
    return { ok: true };
  });

  r.add('POST', '/api/space/projects/:id/to_local', ({ space, params, body }) => {
    const folder = liveFolder(space, params.id);
    const device = object(body).device;
    const hand = space.hands.find((h) => h.id === device);
    if (!hand) throw fail(422, '没有这台设备');
    const lost = [];
    const fromAnother = folder.localDevice && folder.localDevice !== hand.id;
    for (const t of space.threadsOf(folder)) {
      // A chat whose record sits on another computer (and not in the outbox) cannot come along.
      if (t.busy || (fromAnother && t.ran && !t.outbox?.items.length)) {
        lost.push(t.id);
        continue;
      }
      const rows = t.messages.map(messageToRow);
      t.outbox = { items: rows, seq: t.seq };
      t.messages = [];
    }
    folder.localDevice = hand.id;
    folder.localDeviceName = hand.name;
    return { ok: true, lost };
  });
}
