// Skills, memory, modules, the assistant, its persona, the profile, defaults,
// the password and suggestions.
import { whole } from './data.js';
import { fail, notFound, object, text } from './reply.js';

function skill(space, id) {
  const s = space.skills.find((x) => x.id === id);
  if (!s) throw notFound();
  return s;
}

const listed = ({ body, tools, ...s }) => s;
const factAt = () => new Date().toISOString().slice(0, 16).replace('T', ' ');

function factList(space, scope) {
  if (!scope || scope === 'about') return space.memory.about;
  const chat = space.memory.chats.find((c) => c.projectId === scope);
  if (chat) return chat.facts;
  const f = space.folder(scope);
  if (!f) throw fail(404, '没有这个文件夹');
  const entry = { projectId: f.id, name: f.name, archived: f.archived, facts: [], restorable: null };
  space.memory.chats.push(entry);
  return entry.facts;
}

function findFact(space, id) {
  for (const list of [space.memory.about, ...space.memory.chats.map((c) => c.facts)]) {
    const i = list.findIndex((x) => x.id === id);
    if (i >= 0) return { list, i };
  }
  throw notFound();
}

const DEFAULT_KEYS = (space) => ({
  policy: (v) => v === 'all' || v === 'spend_and_irreversible',
  call_voice: (v) => (space.defaults.voices ?? []).some((x) => x.id === v),
  chat_ttl_days: (v) => Number.isInteger(v) && v >= 0 && v <= 3650,
  auto_file: (v) => typeof v === 'boolean',
});

function moduleView(space, m) {
  const on = (id) => space.modules.some((x) => x.id === id && x.enabled);
  return { ...m, active: m.enabled && m.requires.every(on) };
}

function knownZone(zone) {
  try {
    new Intl.DateTimeFormat('en', { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

export function assistantRoutes(r) {
  r.add('GET', '/api/space/skills', ({ space }) => ({ items: space.skills.map(listed) }));
  r.add('GET', '/api/space/skills/market', () => ({
    items: [{ id: 'ppt', name: '做幻灯片', description: '把提纲做成幻灯片', installed: false }],
  }));
  r.add('GET', '/api/space/skills/:name', ({ space, params }) => skill(space, params.name));

  r.add('PUT', '/api/space/skills', ({ space, body }) => {
    const changes = object(body).items ?? body.skills ?? [];
    if (!Array.isArray(changes)) throw fail(422, '要给出技能列表');
    for (const c of changes) {
      const s = skill(space, c.id);
      if ('enabled' in c) s.enabled = c.enabled === true;
      if ('acknowledged' in c) s.acknowledged = c.acknowledged === true;
      if (Array.isArray(c.audience)) s.audience = c.audience;
      s.updatedAt = whole();
    }
    return { items: space.skills.map(listed) };
  });

  r.add('POST', '/api/space/skills/check', ({ space }) => ({ checked: space.skills.length, updates: 0 }));

  r.add('POST', '/api/space/skills/:name/revert', ({ space, params }) => {
    const s = skill(space, params.name);
    if (!s.versions) throw fail(409, '没有更早的版本');
    s.versions -= 1;
    s.updatedAt = whole();
    return listed(s);
  });

  r.add('DELETE', '/api/space/skills/:name', ({ space, params }) => {
    const s = skill(space, params.name);
    if (s.origin !== 'space') throw fail(403, '自带的技能删不掉');
    space.skills = space.skills.filter((x) => x !== s);
    return undefined;
  });

  const install = (space, id, name, source, sourceKind) => {
    if (space.skills.some((x) => x.id === id)) throw fail(409, '已经装过了');
    const s = {
      id,
      name,
      description: '',
      origin: 'space',
      enabled: true,
      acknowledged: false,
      verdict: 'safe',
      findings: { count: 0, top: [] },
      files: 1,
      audience: ['*'],
      source,
      sourceKind,
      identifier: id,
      updateAvailable: false,
      updatedAt: whole(),
      versions: 0,
      body: `# ${name}\n`,
      tools: [],
    };
    space.skills.push(s);
    return listed(s);
  };
  r.add('POST', '/api/space/skills/market/:id', ({ space, params }) =>
    install(space, params.id, params.id, `market:${params.id}`, 'market'),
  );
  r.add('POST', '/api/space/skills', ({ space, body }) => {
    const url = text(object(body), 'url');
    if (!/^https:\/\//.test(url)) throw fail(422, '只收 https 地址');
    const id = url.split('/').filter(Boolean).pop().replace(/\W+/g, '-').toLowerCase();
    return install(space, id, id, url, 'url');
  });

  r.add('GET', '/api/space/memory', ({ space }) => ({
    ...space.memory,
    count: space.memory.about.length,
    max: space.memoryMax,
  }));
  r.add('POST', '/api/space/memory', ({ space, body }) => {
    object(body);
    const fact = {
      id: space.id('m'),
      name: text(body, 'name', { max: 40, optional: true }) ?? '',
      description: '',
      text: text(body, 'text', { max: 2000 }),
      kind: ['me', 'ask', 'doing', 'where'].includes(body.kind) ? body.kind : 'me',
      at: factAt(),
      who: '你',
    };
    factList(space, body.scope).push(fact);
    return fact;
  });
  r.add('PUT', '/api/space/memory/:id', ({ space, params, body }) => {
    const { list, i } = findFact(space, params.id);
    object(body);
    if ('text' in body) list[i].text = text(body, 'text', { max: 2000 });
    if ('name' in body) list[i].name = text(body, 'name', { max: 40 });
    if ('kind' in body) list[i].kind = body.kind;
    list[i].at = factAt();
    return list[i];
  });
  r.add('DELETE', '/api/space/memory/:id', ({ space, params }) => {
    const { list, i } = findFact(space, params.id);
    list.splice(i, 1);
    return undefined;
  });
  r.add('POST', '/api/space/memory/restore', ({ space, body }) => {
    const scope = object(body).scope;
    const holder = scope === 'about' ? space.memory : space.memory.chats.find((c) => c.projectId === scope);
    if (!holder?.restorable) throw fail(409, '没有可以放回来的备份');
    holder.restorable = null;
    return { ok: true };
  });

  r.add('GET', '/api/space/modules', ({ space }) => ({ items: space.modules.map((m) => moduleView(space, m)) }));
  // {enabled, settings: {key: value}}: the module's switch and the values of its own settings.
  r.add('PUT', '/api/space/modules/:id', ({ space, params, body }) => {
    const m = space.modules.find((x) => x.id === params.id);
    if (!m) throw notFound();
    object(body);
    m.enabled = body.enabled === true;
    const values = body.settings && typeof body.settings === 'object' ? body.settings : {};
    m.settings = m.settings.map((s) => (s.key in values ? { ...s, value: values[s.key] === true } : s));
    return moduleView(space, m);
  });

  r.add('GET', '/api/space/tovix', ({ space }) => ({
    ...space.assistant,
    status: space.threads.some((t) => t.busy) ? 'thinking' : 'idle',
  }));
  r.add('PATCH', '/api/space/tovix', ({ space, body }) => {
    object(body);
    if ('name' in body) {
      const name = text(body, 'name', { max: 20 }).trim();
      if (!name) throw fail(422, '名字不能空着');
      space.assistant.name = name;
    }
    for (const k of ['wechatSkipped']) if (k in body) space.assistant[k] = body[k] === true;
    return space.assistant;
  });

  r.add('GET', '/api/space/tovix/twin', ({ space }) => space.twin);
  r.add('PATCH', '/api/space/tovix/twin', ({ space, body }) => {
    object(body);
    for (const k of ['talk', 'emoji'])
      if (k in body && !(Number.isInteger(body[k]) && body[k] >= 0 && body[k] <= 100))
        throw fail(422, '要在 0 到 100 之间');
    if ('pace' in body && !['less', 'normal', 'more', 'off'].includes(body.pace)) throw fail(422, '不认识这个节奏');
    if ('note' in body) text(body, 'note', { max: space.twin.noteMax });
    for (const k of ['talk', 'emoji', 'note', 'chunks', 'stickers', 'voice', 'pace'])
      if (k in body) space.twin[k] = body[k];
    return space.twin;
  });
  r.add('POST', '/api/space/tovix/twin/try', ({ space }) => ({
    ok: true,
    said: '今天怎么样？',
    pieces: [`${space.assistant.name}：挺好的，你呢？`],
  }));
  r.add('POST', '/api/space/tovix/twin/voice', ({ space }) =>
    space.assistant.wechatBound ? { ok: true } : { ok: false, error: '还没住进微信' },
  );

  r.add('GET', '/api/space/profile', ({ space }) => space.profile);
  r.add('PUT', '/api/space/profile', ({ space, body }) => {
    object(body);
    for (const key of ['displayName', 'display_name'])
      if (key in body) {
        const name = text(body, key, { max: 40 }).trim();
        if (!name) throw fail(422, '称呼不能空着');
        space.profile.displayName = name;
      }
    if ('onboarded' in body) space.profile.onboarded = body.onboarded === true;
    if ('timezone' in body) {
      const zone = text(body, 'timezone', { max: 64 });
      if (!knownZone(zone)) throw fail(422, '不认识这个时区');
      // A zone the computer reports never replaces one the user chose.
      if (body.timezone_auto !== true || !space.profile.timezoneManual) space.profile.timezone = zone;
    }
    if ('timezone_manual' in body) space.profile.timezoneManual = body.timezone_manual === true;
    return space.profile;
  });

  r.add('GET', '/api/space/defaults', ({ space }) => space.defaults);
  // Only known keys: the four defaults, a kind's `key` (its level) and the quiet_* keys (inside `notify`).
  r.add('PUT', '/api/space/defaults', ({ space, body }) => {
    const { notify } = space.defaults;
    const changes = object(body);
    const defaults = { ...space.defaults.defaults };
    for (const [key, ok] of Object.entries(DEFAULT_KEYS(space)))
      if (key in changes) {
        if (!ok(changes[key])) throw fail(422, '这个值不对');
        defaults[key] = changes[key];
      }
    let next = { ...space.defaults, defaults };
    if (notify) {
      const kinds = notify.kinds.map((k) => {
        if (!(k.key in changes)) return k;
        const level = changes[k.key];
        if (!(k.choices ?? ['ring', 'silent', 'off']).includes(level)) throw fail(422, '这一类不能这样提醒');
        return { ...k, level };
      });
      const quiet = { ...notify.quiet };
      for (const [key, field] of [
        ['quiet_hours', 'mode'],
        ['quiet_weekday', 'weekday'],
        ['quiet_weekend', 'weekend'],
      ])
        if (key in changes) quiet[field] = String(changes[key]);
      next = { ...next, notify: { kinds, quiet } };
    }
    space.defaults = next;
    return space.defaults;
  });

  // {current, next}; the change ends every session of the account.
  r.add('PUT', '/api/space/password', ({ space, state, body }) => {
    object(body);
    const next = text(body, 'next');
    if (space.profile.hasPassword && body.current !== state.passwordOf(space.account))
      throw fail(403, '现在的密码不对');
    if (Array.from(next).length < 8) throw fail(422, '密码至少 8 位');
    state.passwords.set(space.account.slug, next);
    space.profile.hasPassword = true;
    state.closeSessionsOf(space.account.slug);
    return { ok: true };
  });

  r.add('GET', '/api/space/suggestions', ({ space }) => ({ items: space.suggestions }));
  // A fresh list: the stand-in turns the list round.
  r.add('POST', '/api/space/suggestions/refresh', ({ space }) => {
    space.suggestions = [...space.suggestions.slice(1), ...space.suggestions.slice(0, 1)];
    return { items: space.suggestions };
  });
  r.add('POST', '/api/space/suggestions/:id/:what', ({ space, params }) => {
    if (!space.suggestions.some((s) => s.id === params.id)) throw notFound();
    if (!['take', 'dismiss', 'later'].includes(params.what)) throw notFound();
    if (params.what !== 'later') space.suggestions = space.suggestions.filter((s) => s.id !== params.id);
    return { ok: true };
  });
}
