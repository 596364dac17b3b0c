// Folders ("projects"), chats ("threads"), search, the to-do board and the away summary.
import { now, whole } from './data.js';
import { fail, notFound, object, text } from './reply.js';

export const FOLDER_NAME_MAX = 80;

export function folderView(space, f) {
  const threads = space.threadsOf(f);
  return {
    id: f.id,
    name: f.name,
    kind: f.kind,
    brief: f.brief,
    pinned: f.pinned,
    pinOrder: f.pinOrder,
    sources: f.sources,
    localDevice: f.localDevice,
    localDeviceName: f.localDeviceName,
    orgId: f.orgId,
    archived: f.archived,
    ...(f.deleted ? { purgeAt: f.purgeAt } : {}),
    needs: space.needs.filter((n) => n.projectId === f.id).length,
    busy: threads.some((t) => t.busy),
    unread: threads.reduce((n, t) => n + t.unread, 0),
    chats: threads.length,
    lastAt: f.lastAt,
  };
}

export function threadView(space, t) {
  const f = space.folder(t.projectId);
  const last = t.messages[t.messages.length - 1];
  return {
    id: t.id,
    projectId: t.projectId,
    projectKind: f?.kind,
    projectName: f?.name,
    title: t.title,
    primary: t.primary,
    pinned: t.pinned,
    pinOrder: t.pinOrder,
    channel: null,
    orgId: null,
    needs: space.needs.filter((n) => n.taskId === t.id).length,
    busy: t.busy,
    unread: t.unread,
    lastAt: t.lastAt,
    expiresAt: null,
    snippet: last ? Array.from(last.text).slice(0, 40).join('') : '',
  };
}

// A folder the user may see (not deleted unless asked for).
export function liveFolder(space, id, { deletedToo = false } = {}) {
  const f = space.folder(id);
  if (!f || (f.deleted && !deletedToo)) throw notFound();
  return f;
}

export function liveThread(space, id) {
  const t = space.threads.find((x) => x.id === id);
  if (!t || space.folder(t.projectId)?.deleted) throw notFound();
  return t;
}

function listFolders(space, q) {
  const search = q.get('q');
  let list = space.folders.filter((f) => !f.desk);
  if (q.get('deleted') === 'true') list = list.filter((f) => f.deleted);
  else if (q.get('archived') === 'true') list = list.filter((f) => f.archived && !f.deleted);
  else list = list.filter((f) => !f.archived && !f.deleted);
  if (search) list = list.filter((f) => f.name.includes(search) || f.brief.includes(search));
  list.sort((a, b) => b.pinned - a.pinned || (a.pinOrder ?? 0) - (b.pinOrder ?? 0) || b.lastAt - a.lastAt);
  return { items: list.map((f) => folderView(space, f)) };
}

const FOLDER_FIELDS = ['name', 'brief', 'pinned', 'pinOrder'];

function applyFolderFields(f, body) {
  if ('name' in body) f.name = text(body, 'name', { max: FOLDER_NAME_MAX }).trim() || f.name;
  if ('brief' in body) f.brief = text(body, 'brief', { max: 2000 });
  if ('pinned' in body) f.pinned = body.pinned === true;
  if ('pinOrder' in body) f.pinOrder = Number.isFinite(body.pinOrder) ? body.pinOrder : null;
}

function todo(space) {
  const waiting = space.needs.map((n) => ({ ...n }));
  const running = space.threads
    .filter((t) => t.busy)
    .map((t) => ({
      id: t.id,
      projectId: t.projectId,
      project: space.folder(t.projectId)?.name,
      title: t.title,
      status: 'in_progress',
      agent: 'Tovix',
      updatedAt: t.lastAt,
    }));
  const done = space.decisions.slice(0, 5).map((d) => ({
    id: d.id,
    projectId: d.projectId ?? null,
    project: null,
    title: d.title,
    agent: 'Tovix',
    at: d.decidedAt,
  }));
  return {
    waiting,
    running,
    mine: space.schedules
      .filter((s) => s.reminder)
      .map((s) => ({ id: s.id, title: s.title, dueAt: s.dueAt, projectId: s.projectId, project: s.project })),
    done,
    counts: { waiting: waiting.length, running: running.length, done: done.length },
  };
}

export function folderRoutes(r) {
  r.add('GET', '/api/space/projects', ({ space, q }) => listFolders(space, q));

  r.add('POST', '/api/space/projects', ({ space, body }) => {
    object(body);
    const name = text(body, 'name', { max: FOLDER_NAME_MAX }).trim();
    if (!name) throw fail(422, '名字不能空着');
    const kind = body.kind === 'chat' ? 'chat' : 'project';
    const f = space.addFolder({ name, kind, brief: typeof body.brief === 'string' ? body.brief : '' });
    applyFolderFields(
      f,
      Object.fromEntries(Object.entries(body).filter(([k]) => FOLDER_FIELDS.includes(k) && k !== 'name')),
    );
    return { id: f.id, ...folderView(space, f) };
  });

  r.add('GET', '/api/space/projects/:id', ({ space, params }) => folderView(space, liveFolder(space, params.id)));

  r.add('PATCH', '/api/space/projects/:id', ({ space, params, body }) => {
    const f = liveFolder(space, params.id);
    applyFolderFields(f, object(body));
    return folderView(space, f);
  });

  // A trashed folder goes for good a week later; taking it back (unarchive)
  // resumes its enabled schedules, counted in the reply, as archiving counts
  // those that stop.
  for (const action of ['archive', 'unarchive', 'trash']) {
    r.add('POST', `/api/space/projects/:id/${action}`, ({ space, params }) => {
      const f = liveFolder(space, params.id, { deletedToo: action === 'unarchive' });
      if (action === 'archive') {
        f.archived = true;
        const schedules = space.schedules.filter((s) => s.projectId === f.id && s.enabled).length;
        return { ok: true, schedules };
      } else if (action === 'trash') {
        f.deleted = true;
        f.purgeAt = whole() + 7 * 86400;
      } else {
        f.archived = false;
        f.deleted = false;
        const schedules = space.schedules.filter((s) => s.projectId === f.id && s.enabled).length;
        return { ok: true, schedules };
      }
      return { ok: true };
    });
  }

  // Deleting asks for the folder's name as the user typed it.
  r.add('DELETE', '/api/space/projects/:id', ({ space, params, q }) => {
    const f = liveFolder(space, params.id, { deletedToo: true });
    if (q.get('confirm') !== f.name) throw fail(400, '名字对不上，没删');
    const gone = new Set(space.threadsOf(f).map((t) => t.id));
    space.folders = space.folders.filter((x) => x !== f);
    space.threads = space.threads.filter((t) => !gone.has(t.id));
    space.needs = space.needs.filter((n) => n.projectId !== f.id);
    for (const [k, file] of space.files) if (file.folder === f.id) space.files.delete(k);
    return undefined;
  });

  r.add('GET', '/api/space/projects/:id/threads', ({ space, params }) => ({
    items: space.threadsOf(liveFolder(space, params.id)).map((t) => threadView(space, t)),
  }));

  r.add('POST', '/api/space/projects/:id/threads', ({ space, params, body }) => {
    const f = liveFolder(space, params.id);
    const first = text(object(body), 'text', { max: 8000 });
    const t = space.addThread(f, Array.from(first.trim()).slice(0, 20).join(''));
    if (!f.localDevice) space.say(t, first);
    return { id: t.id, ...threadView(space, t) };
  });

  r.add('GET', '/api/space/threads', ({ space }) => ({
    items: space.threads
      .filter((t) => {
        const f = space.folder(t.projectId);
        return f && !f.deleted && !f.archived && !f.desk;
      })
      .sort((a, b) => b.lastAt - a.lastAt)
      .map((t) => threadView(space, t)),
  }));

  // A new chat of its own, or a new chat with the assistant in its desk folder.
  r.add('POST', '/api/space/chats', ({ space, body }) => {
    object(body);
    const first = typeof body.text === 'string' ? body.text : '';
    if (body.with === 'tovix_new') {
      const t = space.addThread(space.folder(space.deskProjectId), Array.from(first.trim()).slice(0, 20).join(''));
      if (first) space.say(t, first);
      return { id: t.id, projectId: t.projectId };
    }
    const name =
      typeof body.name === 'string' && body.name.trim()
        ? text(body, 'name', { max: FOLDER_NAME_MAX }).trim()
        : '新对话';
    const f = space.addFolder({ name, kind: 'chat' });
    if (first) space.say(space.mainThread(f), first);
    return { id: f.id, projectId: f.id };
  });

  r.add('PATCH', '/api/space/threads/:id', ({ space, params, body }) => {
    const t = liveThread(space, params.id);
    object(body);
    if ('title' in body) t.title = text(body, 'title', { max: FOLDER_NAME_MAX });
    if ('pinned' in body) t.pinned = body.pinned === true;
    if ('unread' in body) t.unread = body.unread ? 1 : 0;
    return threadView(space, t);
  });

  r.add('POST', '/api/space/threads/:id/move', ({ space, params, body }) => {
    const t = liveThread(space, params.id);
    const to = object(body).folder;
    if (t.primary) throw fail(409, '文件夹自己的对话挪不走');
    if (to === null || to === undefined) {
      const f = space.addFolder({ name: t.title || '新对话', kind: 'chat' });
      space.threads = space.threads.filter((x) => x.projectId !== f.id || !x.primary);
      t.primary = true;
      t.projectId = f.id;
    } else {
      t.projectId = liveFolder(space, String(to)).id;
    }
    t.lastAt = now();
    return threadView(space, t);
  });

  r.add('POST', '/api/space/threads/:id/filed', ({ space, params, body }) => {
    const t = liveThread(space, params.id);
    object(body);
    t.filed = null;
    return { ok: true, right: body.right === true, id: t.id, projectId: t.projectId, chatId: t.id };
  });

  r.add('POST', '/api/space/pinned/order', ({ space, body }) => {
    const ids = object(body).ids;
    if (!Array.isArray(ids)) throw fail(422, '要给出顺序');
    ids.forEach((id, i) => {
      const f = space.folder(id);
      const t = space.threads.find((x) => x.id === id);
      if (f) Object.assign(f, { pinned: true, pinOrder: i });
      if (t) Object.assign(t, { pinned: true, pinOrder: i });
    });
    return { ok: true };
  });

  r.add('GET', '/api/space/search', ({ space, q }) => {
    const needle = (q.get('q') ?? '').trim();
    if (!needle) return { items: [] };
    const items = [];
    for (const t of space.threads) {
      const f = space.folder(t.projectId);
      if (!f || f.deleted) continue;
      for (const m of t.messages) {
        if (m.text.includes(needle))
          items.push({
            projectId: f.id,
            chatId: t.primary ? null : t.id,
            title: t.primary ? f.name : t.title,
            projectName: f.name,
            projectKind: f.kind,
            seq: m.seq,
            at: m.at,
            author: m.author === 'you' ? 'you' : 'agent',
            snippet: m.text,
          });
      }
    }
    return { items };
  });

  r.add('GET', '/api/space/chats/stale', ({ space, q }) => {
    const days = Number(q.get('days') ?? 30);
    if (!Number.isFinite(days) || days < 0) throw fail(422, '天数不对');
    const before = now() - days * 86_400;
    // Chats in folders and pinned ones are kept whatever their age.
    const stale = space.threads
      .filter((t) => t.lastAt < before && !t.pinned && space.folder(t.projectId)?.kind !== 'project')
      .sort((a, b) => a.lastAt - b.lastAt);
    return { count: stale.length, oldest: stale[0] ? { at: stale[0].lastAt, title: stale[0].title } : null };
  });

  r.add('GET', '/api/space/todo', ({ space }) => todo(space));

  r.add('GET', '/api/space/away', ({ space, q }) => {
    const since = Number(q.get('since'));
    if (!Number.isFinite(since)) throw fail(422, 'since 要是秒数');
    const items = space.decisions
      .filter((d) => d.decidedAt >= since)
      .map((d) => ({ projectId: d.projectId ?? null, text: d.title }));
    return { done: items.length, since, until: whole(), items };
  });
}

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
