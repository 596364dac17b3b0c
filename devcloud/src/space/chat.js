// The open chat: its view, sentences and redos, export; and for folders kept
// on a computer, the outbox through which transcripts move between the
// computer and the cloud.
import { now } from './data.js';
import { liveFolder, liveThread } from './folders.js';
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

// The chat a request means: `chat`, else the folder's own chat, else the assistant's.
export function chatOf(space, q) {
  const chat = q.get('chat');
  if (chat) {
    const t = liveThread(space, chat);
    const project = q.get('project');
    if (project && t.projectId !== project && space.folder(project)?.localDevice) throw fail(404, '没有这条对话');
    return { folder: space.folder(t.projectId), thread: t };
  }
  const folder = liveFolder(space, q.get('project') ?? space.deskProjectId);
  return { folder, thread: space.mainThread(folder) };
}

// Messages before a seq (when given), the last `limit` of them.
function windowOf(messages, q, body = {}) {
  const before = Number(body.before ?? q.get('before'));
  const limit = Number(body.limit ?? q.get('limit') ?? WINDOW);
  const kept = Number.isFinite(before) && before > 0 ? messages.filter((m) => m.seq < before) : messages;
  const n = Number.isInteger(limit) && limit > 0 ? limit : WINDOW;
  return kept.slice(Math.max(0, kept.length - n));
}

function view(folder, thread, messages) {
  return {
    taskId: thread.id,
    projectId: folder.id,
    busy: thread.busy,
    live: [],
    working: thread.busy ? { doing: '在想怎么回' } : null,
    dispatched: [],
    helpers: [],
    messages,
  };
}

const maxSeq = (rows) => rows.reduce((n, r) => (typeof r.seq === 'number' && r.seq > n ? r.seq : n), 0);

// Runs the assistant's turn: at once, or after the account's turn time (busy meanwhile).
function answer(ctx, thread, reply) {
  thread.turns += 1;
  if (ctx.space.turnMs > 0) {
    thread.busy = true;
    ctx.later(ctx.space.turnMs, () => {
      reply();
      thread.busy = false;
    });
  } else reply();
}

function sayInCloud(ctx, folder, thread, sentence) {
  const t = now();
  thread.messages.push({ seq: ++thread.seq, author: 'you', text: sentence, at: t });
  thread.lastAt = t;
  thread.ran = true;
  folder.lastAt = t;
  answer(ctx, thread, () =>
    thread.messages.push({ seq: ++thread.seq, author: 'tovix', text: `收到：${sentence}`, at: now() }),
  );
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
    return view(folder, thread, windowOf(thread.messages, q));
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
