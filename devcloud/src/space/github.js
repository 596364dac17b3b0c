// Code sources: the GitHub connection, repositories, a folder's sources and changes.
import { liveFolder } from './folders.js';
import { fail, notFound, object, text } from './reply.js';

export function githubRoutes(r) {
  r.add('GET', '/api/space/github', ({ space }) => ({
    configured: true,
    linked: space.github.connected,
    connected: space.github.connected,
    login: space.github.login,
  }));

  r.add('GET', '/api/space/github/repos', ({ space, q }) => {
    if (!space.github.connected) throw fail(409, '还没连 GitHub');
    const needle = (q.get('q') ?? '').toLowerCase();
    return { items: space.repos.filter((x) => x.fullName.toLowerCase().includes(needle)) };
  });

  // The address where the user grants access; it comes back with code and state.
  // GitHub's own authorisation page; its redirect_uri (devcloud's
  // /__dev/github/callback) sends the window on to tovix://github-repo?….
  r.add('POST', '/api/space/github/connect', ({ space, q, req, state }) => {
    if (q.get('app') !== '1') throw fail(400, '只给 App 用');
    space.github.state = space.id('gh');
    const host = req.headers.host ?? '127.0.0.1';
    const query = new URLSearchParams({
      client_id: 'devcloud',
      state: space.github.state,
      redirect_uri: `http://${host}/__dev/github/callback`,
    });
    return { url: `https://${state.githubDomain}/login/oauth/authorize?${query}` };
  });

  r.add('POST', '/api/space/github/finish', ({ space, body }) => {
    const { code, state } = object(body);
    if (!code || state !== space.github.state) throw fail(400, 'GitHub 授权没对上，再连一次');
    Object.assign(space.github, { connected: true, login: space.account.slug, state: null });
    return { connected: true, login: space.github.login };
  });

  r.add('DELETE', '/api/space/github', ({ space }) => {
    Object.assign(space.github, { connected: false, login: null });
    return undefined;
  });

  r.add('POST', '/api/space/projects/:id/sources', ({ space, params, body }) => {
    const f = liveFolder(space, params.id);
    object(body);
    // A folder of one of the user's computers ("local" is the older name of it).
    const kind = body.kind === 'folder' || body.kind === 'local' ? 'folder' : 'github';
    const device = typeof body.device === 'string' ? body.device : null;
    const source = {
      id: space.id('src'),
      kind,
      repo: kind === 'github' || typeof body.repo === 'string' ? text(body, 'repo') : null,
      path: kind === 'folder' ? text(body, 'path') : null,
      device,
      deviceName: space.hands.find((h) => h.id === device)?.name ?? null,
      branch: typeof body.branch === 'string' ? body.branch : 'main',
    };
    if (kind === 'github' && !space.github.connected) throw fail(409, '还没连 GitHub');
    f.sources.push(source);
    space.changes.set(f.id, [
      ...(space.changes.get(f.id) ?? []),
      {
        id: space.id('c'),
        source: source.id,
        title: '改了报告的格式',
        files: [{ path: 'README.md', added: 3, removed: 1 }],
        pr: null,
      },
    ]);
    return source;
  });

  r.add('DELETE', '/api/space/projects/:id/sources/:source', ({ space, params }) => {
    const f = liveFolder(space, params.id);
    const before = f.sources.length;
    f.sources = f.sources.filter((s) => s.id !== params.source);
    if (f.sources.length === before) throw notFound();
    space.changes.set(
      f.id,
      (space.changes.get(f.id) ?? []).filter((c) => c.source !== params.source),
    );
    return undefined;
  });

  r.add('GET', '/api/space/projects/:id/changes', ({ space, params }) => ({
    items: space.changes.get(liveFolder(space, params.id).id) ?? [],
  }));

  r.add('POST', '/api/space/projects/:id/changes/pr', ({ space, params, body }) => {
    const f = liveFolder(space, params.id);
    const source = object(body).source;
    const change = (space.changes.get(f.id) ?? []).find((c) => c.source === source);
    if (!change) throw fail(404, '这个来源没有改动');
    if (change.pr) throw fail(409, '已经开过合并请求了');
    const s = f.sources.find((x) => x.id === source);
    change.pr = { number: space.counter, url: `https://github.com/${s?.repo ?? 'test/repo'}/pull/${space.counter}` };
    return { pr: change.pr };
  });
}
