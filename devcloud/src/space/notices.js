// Space-wide notices, consent, feedback, export, the home page's reads, the
// view report and the page error reports; and the sign-in providers.
import { whole } from './data.js';
import { zipStored } from './multipart.js';
import { fail, object, SENT, text } from './reply.js';

export function noticeRoutes(r) {
  r.add(
    'GET',
    '/api/auth/providers',
    () => ({ signup: 'open', emailCode: true, phone: true, appleWeb: true, github: true }),
    { public: true },
  );

  r.add('GET', '/api/announcements', ({ space }) => ({
    items: space.announcements,
    minVersion: '1.0.0',
    updateLink: null,
  }));
  r.add('POST', '/api/seen', () => ({ ok: true }));
  r.add('POST', '/api/feedback', ({ space, body }) => {
    object(body);
    const entry = {
      kind: text(body, 'kind', { max: 40 }),
      text: text(body, 'text', { max: 8000 }),
      context: body.context ?? null,
      at: whole(),
    };
    space.feedback.push(entry);
    return { ok: true };
  });

  // A 404 when there is nothing to consent to.
  r.add('GET', '/api/space/ai-consent', ({ space }) => {
    if (!space.consent) throw fail(404, 'Not Found');
    return space.consent;
  });
  r.add('POST', '/api/space/ai-consent', ({ space, body }) => {
    const version = text(object(body), 'version');
    if (!space.consent) throw fail(404, 'Not Found');
    if (version !== space.consent.version) throw fail(409, '条款更新了，再看一遍');
    space.consent.agreed = true;
    return space.consent;
  });

  r.add('POST', '/api/space/export/code', ({ space }) => {
    space.exportCode = '135790';
    return { to: space.account.email || space.account.phone || '' };
  });
  r.add('POST', '/api/space/export', ({ space, state, body, res, headers }) => {
    object(body);
    if (space.profile.hasPassword ? body.password !== state.passwordOf(space.account) : body.code !== space.exportCode)
      throw fail(403, '密码或验证码不对');
    const data = Buffer.from(
      JSON.stringify({ folders: space.folders.map((f) => ({ id: f.id, name: f.name })), exportedAt: whole() }, null, 2),
    );
    const zip = zipStored([{ name: 'space.json', data }]);
    res.writeHead(200, {
      'content-type': 'application/zip',
      'content-length': zip.length,
      'content-disposition': 'attachment; filename="tovix-export.zip"',
      ...headers,
    });
    res.end(zip);
    return SENT;
  });

  r.add('GET', '/api/space/today', ({ space }) => ({
    tovix: {
      text: `早上好，${space.profile.displayName}。今天有 ${space.needs.length} 件事等你看。`,
      replies: ['看看', '等会儿'],
    },
    sleep: { hours: 7.2, delta: 0.4 },
    weather: { place: '上海', temp: 12, text: '多云', rain: 0.1 },
  }));
  r.add('GET', '/api/space/onboarding', ({ space }) => ({
    done: space.profile.onboarded,
    steps: [{ id: 'wechat', done: space.assistant.wechatBound }],
  }));

  r.add('PUT', '/api/space/view', ({ space, body }) => {
    object(body);
    const screen = text(body, 'screen', { max: 40, optional: true }) ?? null;
    if (body.widgets !== undefined && !Array.isArray(body.widgets)) throw fail(422, 'widgets 要是列表');
    const projectId = text(body, 'projectId', { max: 80, optional: true }) ?? null;
    space.views.push({ screen, widgets: body.widgets ?? [], projectId, at: whole() });
    if (space.views.length > 50) space.views.shift();
    return undefined;
  });

  r.add('POST', '/api/crash', ({ space, body }) => {
    object(body);
    // "js": the page's own reports; "panic": the program's crash.json.
    if (body.kind !== 'js' && body.kind !== 'panic') throw fail(422, '不认识这种报告');
    space.crashes.push({
      kind: body.kind,
      signature: text(body, 'signature', { max: 300 }),
      detail: text(body, 'detail', { max: 65_536 * 4 }),
      at: whole(),
    });
    return undefined;
  });
}
