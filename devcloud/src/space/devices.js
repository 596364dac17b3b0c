// Devices ("hands"), app notes, the cloud browser, signed-in sessions and
// the deletion of the space's data.
import { whole } from './data.js';
import { fail, notFound, object, text } from './reply.js';

// Removes the entries of a list that match; 404 when none did.
function removeFrom(holder, key, match) {
  const kept = holder[key].filter((x) => !match(x));
  if (kept.length === holder[key].length) throw notFound();
  holder[key] = kept;
  return undefined;
}

function hand(space, id) {
  const h = space.hands.find((x) => x.id === id);
  if (!h) throw notFound();
  return h;
}

// Where the account has a password, destructive steps ask for it.
function checkPassword(state, space, body) {
  if (!space.profile.hasPassword) return;
  if (body?.password !== state.passwordOf(space.account)) throw fail(403, '密码不对');
}

export function deviceRoutes(r) {
  r.add('GET', '/api/space/hands', ({ space }) => ({ items: space.hands }));
  r.add('GET', '/api/space/hands/app-notes', ({ space }) => ({ items: space.appNotes }));
  r.add('DELETE', '/api/space/hands/app-notes/:id', ({ space, params }) =>
    removeFrom(space, 'appNotes', (n) => n.app === params.id),
  );

  r.add('POST', '/api/space/hands/:id/default', ({ space, params }) => {
    const h = hand(space, params.id);
    for (const x of space.hands) x.preferred = x === h;
    return h;
  });
  r.add('PATCH', '/api/space/hands/:id', ({ space, params, body }) => {
    const h = hand(space, params.id);
    const name = text(object(body), 'name', { max: 40 }).trim();
    h.name = name || h.systemName;
    return h;
  });
  r.add('DELETE', '/api/space/hands/:id', ({ space, state, params, body }) => {
    const h = hand(space, params.id);
    checkPassword(state, space, body);
    space.hands = space.hands.filter((x) => x !== h);
    return undefined;
  });
  r.add('POST', '/api/space/hands/:id/doctor', ({ space, params }) => {
    const h = hand(space, params.id);
    return { report: h.online ? '连接正常\n屏幕权限已开' : '这台设备现在不在线' };
  });

  r.add('GET', '/api/space/browser', ({ space }) => space.browser);
  r.add('DELETE', '/api/space/browser/sites', ({ space }) => {
    space.browser.sites = [];
    space.browser.bytes = 0;
    space.tabs = [];
    return undefined;
  });
  r.add('DELETE', '/api/space/browser/sites/:site', ({ space, params }) =>
    removeFrom(space.browser, 'sites', (s) => s.site === params.site),
  );
  r.add('GET', '/api/space/browser/tabs', ({ space }) => ({ items: space.tabs }));
  r.add('POST', '/api/space/browser/tabs', ({ space, body }) => {
    const url = text(object(body), 'url', { max: 4096 });
    if (!/^https?:\/\//.test(url)) throw fail(422, '只开网址');
    const tab = { id: space.id('tab'), url, title: url, openedAt: whole() };
    space.tabs.push(tab);
    return { id: tab.id };
  });
  r.add('DELETE', '/api/space/browser/tabs/:id', ({ space, params }) =>
    removeFrom(space, 'tabs', (t) => t.id === params.id),
  );

  // The account's live sessions of this stand-in, the caller's marked current.
  r.add('GET', '/api/space/sessions', ({ space, state, token }) => ({
    items: [...state.sessions.entries()]
      .filter(([, slug]) => slug === space.account.slug)
      .map(([t]) => {
        const info = state.sessionInfo.get(t) ?? { userAgent: '', ip: '', createdAt: whole() };
        return {
          id: t.slice(0, 8),
          current: t === token,
          device: '',
          userAgent: info.userAgent,
          createdAt: info.createdAt,
          lastSeen: t === token ? whole() : info.createdAt,
          ip: info.ip,
        };
      }),
  }));
  r.add('DELETE', '/api/space/sessions/:id', ({ space, state, params, body, token }) => {
    checkPassword(state, space, body);
    const t = [...state.sessions.keys()].find(
      (x) => x.startsWith(params.id) && state.sessions.get(x) === space.account.slug,
    );
    if (!t) throw notFound();
    if (t === token) throw fail(409, '这是现在用着的这个，要退出就点退出登录');
    state.closeSession(t);
    return undefined;
  });
  r.add('POST', '/api/space/sessions/end-others', ({ space, state, body, token }) => {
    checkPassword(state, space, body);
    return { ended: state.closeSessionsOf(space.account.slug, token) };
  });

  r.add('GET', '/api/space/security-log', ({ space }) => ({ items: space.securityLog }));

  r.add('POST', '/api/space/delete/code', ({ space }) => {
    space.deleteCode = '246810';
    return { to: space.account.email || space.account.phone || '' };
  });
  // The space name, and either the code just sent or the account's password.
  r.add('POST', '/api/space/delete', ({ space, state, body }) => {
    object(body);
    if (body.confirm !== space.account.slug) throw fail(400, '空间名不对');
    if (typeof body.code === 'string' && body.code !== '') {
      if (!space.deleteCode || body.code !== space.deleteCode) throw fail(400, '验证码不对');
    } else if (body?.password !== state.passwordOf(space.account)) throw fail(403, '密码不对');
    space.reset = true;
    return { ok: true };
  });
  r.add('GET', '/api/space/health/journal', ({ space }) => ({ entries: space.healthJournal }));
  r.add('GET', '/api/space/health/labs', ({ space }) => ({ files: space.healthLabs }));
  r.add('DELETE', '/api/space/health', ({ space }) => {
    space.healthJournal = [];
    space.healthLabs = [];
    return undefined;
  });
  r.add('DELETE', '/api/space/location', () => undefined);
}
