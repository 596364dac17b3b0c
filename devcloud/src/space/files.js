// Files of the space, per folder (no folder: the space's own files):
// listing, uploads in one piece or in parts, moves, deletion with undo,
// downloads, previews, storage use and the cloud terminal's log.
import { whole } from './data.js';
import { liveFolder } from './folders.js';
import { parseMultipart, zipStored } from './multipart.js';
import { fail, notFound, object, SENT, text } from './reply.js';

export const UPLOAD_MAX = 100 * 1024 * 1024;
export const PART_MAX = 2 * 1024 * 1024;

function folderOf(space, q) {
  const project = q.get('project');
  return project ? liveFolder(space, project).id : null;
}

// A relative path of plain names.
function cleanPath(path) {
  if (typeof path !== 'string') throw fail(422, '要给出路径');
  const parts = path.split('/').filter((p) => p !== '');
  if (parts.length === 0) throw fail(422, '名字不能空着');
  if (parts.some((p) => p === '.' || p === '..' || p.startsWith('.'))) throw fail(422, '名字不能用点开头');
  return parts.join('/');
}

function fileView(f) {
  const name = f.path.split('/').pop();
  return { path: f.path, name, dir: f.dir, own: false, size: f.size, modifiedAt: f.modifiedAt };
}

function under(space, folder, path) {
  return space.filesOf(folder).filter((f) => f.path === path || f.path.startsWith(`${path}/`));
}

// Stores a file unless the space is full (507 space_full).
function store(space, folder, path, bytes, mime) {
  if (bytes.length > UPLOAD_MAX) throw fail(413, '文件太大了，一个最多 100 MB');
  const old = space.files.get(space.fileKey(folder, path));
  if (space.usedBytes() - (old?.size ?? 0) + bytes.length > space.quotaBytes)
    throw fail(507, '空间满了', { code: 'space_full' });
  return space.putFile(folder, path, bytes, mime);
}

function sendBytes(res, headers, bytes, type, name, extra = {}) {
  res.writeHead(200, {
    'content-type': type,
    ...extra,
    'content-length': bytes.length,
    ...(name ? { 'content-disposition': `attachment; filename*=UTF-8''${encodeURIComponent(name)}` } : {}),
    ...headers,
  });
  res.end(bytes);
  return SENT;
}

export const generatedKey = (project, path) => `${project ?? ''}\n${path}`;

// A generated file of `bytes` bytes (byte i is i mod 251), written in chunks
// as the socket takes them, never held whole. After `afterBytes` it stops:
// "stall" keeps the connection open without more bytes, "drop" cuts it.
const PATTERN = Buffer.from(Array.from({ length: 251 * 256 }, (_, i) => i % 251));

function streamGenerated(res, headers, { bytes, afterBytes, then }) {
  res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': bytes, ...headers });
  const stop = afterBytes ?? bytes;
  let sent = 0;
  const pump = () => {
    while (sent < stop) {
      // Every chunk but the last is the whole pattern, so each starts at a multiple of 251.
      const n = Math.min(PATTERN.length, stop - sent);
      sent += n;
      if (!res.write(PATTERN.subarray(0, n))) return void res.once('drain', pump);
    }
    if (sent >= bytes) res.end();
    else if (then === 'drop') res.socket?.destroy();
    // "stall": nothing more; the connection stays until the client goes.
  };
  pump();
  return SENT;
}

export function fileRoutes(r) {
  r.add('GET', '/api/space/files', ({ space, q }) => ({
    items: space
      .filesOf(folderOf(space, q))
      .sort((a, b) => a.path.localeCompare(b.path))
      .map(fileView),
  }));

  r.add('POST', '/api/space/files', ({ space, q, req, raw }) => {
    const folder = folderOf(space, q);
    const parts = parseMultipart(req.headers['content-type'], raw);
    const file = parts?.find((p) => p.name === 'file' && p.filename !== undefined);
    if (!file) throw fail(422, '要用表单字段 file 传文件');
    const path = cleanPath(file.filename);
    return fileView(store(space, folder, path, Buffer.from(file.data), file.type));
  });

  r.add('POST', '/api/space/files/parts', ({ space, q, raw }) => {
    const upload = q.get('upload');
    const index = Number(q.get('index'));
    if (!upload || !Number.isInteger(index) || index < 0) throw fail(422, '要给出 upload 和 index');
    if (raw.length > PART_MAX) throw fail(413, '一块最多 2 MB');
    if (!space.uploads.has(upload)) space.uploads.set(upload, new Map());
    space.uploads.get(upload).set(index, Buffer.from(raw));
    return { ok: true };
  });

  // Puts the parts together; a missing one is named "第 N 块" (counted from 1).
  r.add('POST', '/api/space/files/assemble', ({ space, q, body }) => {
    const folder = folderOf(space, q);
    const { upload, parts } = object(body);
    const name = cleanPath(text(body, 'name'));
    if (!Number.isInteger(parts) || parts < 1) throw fail(422, '要给出块数');
    const got = space.uploads.get(upload) ?? new Map();
    for (let i = 0; i < parts; i++) if (!got.has(i)) throw fail(409, `少了第 ${i + 1} 块，再传一次`);
    const bytes = Buffer.concat([...Array(parts).keys()].map((i) => got.get(i)));
    const f = store(space, folder, name, bytes, 'application/octet-stream');
    space.uploads.delete(upload);
    return fileView(f);
  });

  r.add('POST', '/api/space/files/move', ({ space, q, body }) => {
    const folder = folderOf(space, q);
    const from = cleanPath(object(body).from);
    const to = cleanPath(body.to);
    const moving = under(space, folder, from);
    if (moving.length === 0) throw notFound();
    if (space.files.has(space.fileKey(folder, to))) throw fail(409, '那里已经有同名的了');
    for (const f of moving) {
      space.files.delete(space.fileKey(folder, f.path));
      f.path = to + f.path.slice(from.length);
      f.modifiedAt = whole();
      space.files.set(space.fileKey(folder, f.path), f);
    }
    return { ok: true, path: to };
  });

  r.add('POST', '/api/space/files/mkdir', ({ space, q, body }) => {
    const folder = folderOf(space, q);
    const path = cleanPath(object(body).path);
    if (space.files.has(space.fileKey(folder, path))) throw fail(409, '已经有这个名字了');
    space.files.set(space.fileKey(folder, path), { folder, path, dir: true, size: 0, modifiedAt: whole() });
    return { ok: true, path };
  });

  r.add('DELETE', '/api/space/files/*path', ({ space, q, params }) => {
    const folder = folderOf(space, q);
    const gone = under(space, folder, cleanPath(params.path));
    if (gone.length === 0) throw notFound();
    for (const f of gone) space.files.delete(space.fileKey(folder, f.path));
    if (q.get('undo') !== '1') return undefined;
    const undo = space.id('u');
    space.deleted.set(undo, gone);
    return { undo, files: gone.filter((f) => !f.dir).length };
  });

  r.add('POST', '/api/space/files/restore', ({ space, body }) => {
    const undo = object(body).undo;
    const files = space.deleted.get(undo);
    if (!files) throw fail(410, '来不及撤销了');
    space.deleted.delete(undo);
    for (const f of files) space.files.set(space.fileKey(f.folder, f.path), f);
    return { ok: true };
  });

  r.add('GET', '/api/space/files/*path', ({ space, q, params, res, headers }) => {
    const made = space.generated?.get(generatedKey(q.get('project'), params.path));
    if (made) return streamGenerated(res, headers, made);
    const folder = folderOf(space, q);
    const path = cleanPath(params.path);
    const f = space.files.get(space.fileKey(folder, path));
    if (!f) throw notFound();
    if (!f.dir) return sendBytes(res, headers, f.bytes, f.mime, path.split('/').pop());
    if (q.get('zip') !== '1') throw fail(400, '文件夹要打包下载');
    const entries = under(space, folder, path)
      .filter((x) => !x.dir)
      .map((x) => ({ name: x.path.slice(path.length + 1), data: x.bytes }));
    return sendBytes(res, headers, zipStored(entries), 'application/zip', `${path.split('/').pop()}.zip`);
  });

  const preview = ({ space, params, res, headers }, folder) => {
    const f = space.files.get(space.fileKey(folder, cleanPath(params.path)));
    if (!f || f.dir) throw notFound();
    const type =
      /^text\/|markdown|json|csv/.test(f.mime) && !/charset/.test(f.mime) ? `${f.mime}; charset=utf-8` : f.mime;
    // Previews come from the page's own origin: a sandbox keeps an HTML file's scripts out of it
    // (not for PDFs, which a sandboxed document cannot show).
    const sandbox = /^application\/pdf/.test(f.mime) ? {} : { 'content-security-policy': 'sandbox' };
    return sendBytes(res, headers, f.bytes, type, undefined, sandbox);
  };
  r.add('GET', '/api/space/projects/:id/preview/*path', (ctx) => preview(ctx, liveFolder(ctx.space, ctx.params.id).id));
  r.add('GET', '/api/space/preview/*path', (ctx) => preview(ctx, null));

  r.add('GET', '/api/space/storage', ({ space }) => {
    const byFolder = new Map();
    const items = [];
    for (const f of space.files.values()) {
      if (f.folder) byFolder.set(f.folder, (byFolder.get(f.folder) ?? 0) + f.size);
      else if (!f.dir) items.push({ name: f.path.split('/').pop(), path: f.path, bytes: f.size });
    }
    for (const [id, bytes] of byFolder) items.push({ name: space.folder(id)?.name ?? id, projectId: id, bytes });
    items.push({ name: '内置浏览器的资料', bytes: space.browser.bytes });
    if (space.checkpointBytes > 0)
      items.push({ name: '改文件前留的副本', bytes: space.checkpointBytes, clear: 'checkpoints' });
    items.sort((a, b) => b.bytes - a.bytes);
    return { used: space.usedBytes(), quota: space.quotaBytes, items };
  });

  r.add('DELETE', '/api/space/checkpoints', ({ space }) => {
    space.checkpointBytes = 0;
    space.checkpoints = [];
    return undefined;
  });

  r.add('GET', '/api/space/terminal', ({ space, q }) => {
    folderOf(space, q);
    return {
      items: [{ id: 't1', command: 'ls', output: '报告.md\n数据\n', ok: true, who: 'Tovix', at: whole() - 60 }],
    };
  });
}
