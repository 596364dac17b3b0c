// Schedules: the list, standalone ones, their history, runs and previews.
import { whole } from './data.js';
import { fail, notFound, object, text } from './reply.js';

const KINDS = new Set([
  'daily',
  'workdays',
  'weekdays',
  'weekly',
  'monthly',
  'yearly',
  'days',
  'hourly',
  'minutes',
  'once',
]);
const KIND_LABELS = {
  daily: '每天',
  workdays: '法定工作日',
  weekdays: '周一到周五',
  weekly: '每周',
  monthly: '每月',
  yearly: '每年',
  days: '每几天',
  hourly: '每小时',
  minutes: '隔几分钟',
  once: '只一次',
};

function rule(body) {
  const every = body.every ?? 'daily';
  if (!KINDS.has(every)) throw fail(422, '不认识这种重复方式');
  const at = typeof body.at === 'string' ? body.at : '';
  if (
    every === 'once'
      ? !/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}$/.test(at)
      : !['hourly', 'minutes'].includes(every) && !/^\d{1,2}:\d{2}$/.test(at)
  ) {
    throw fail(422, '时间写得不对');
  }
  if (every === 'minutes' && !(Number.isInteger(body.minutes) && body.minutes >= 5)) throw fail(422, '至少隔 5 分钟');
  return {
    every,
    at,
    days: typeof body.days === 'string' ? body.days : '',
    step: Number.isInteger(body.step) ? body.step : 1,
    minutes: every === 'minutes' ? body.minutes : null,
  };
}

const label = (r) =>
  `${KIND_LABELS[r.every]}${r.at ? ` ${r.at}` : ''}${r.every === 'minutes' ? ` ${r.minutes} 分钟` : ''}`;

function find(space, id) {
  const s = space.schedules.find((x) => x.id === id);
  if (!s) throw notFound();
  return s;
}

export function scheduleRoutes(r) {
  r.add('GET', '/api/space/schedules/all', ({ space }) => ({
    items: space.schedules.map(({ history, ...s }) => s),
    timezone: 'Asia/Shanghai',
  }));

  r.add('POST', '/api/space/schedules/standalone', ({ space, body }) => {
    object(body);
    const title = text(body, 'title', { max: 200 }).trim();
    if (!title) throw fail(422, '要说清楚定时做什么');
    const rr = rule(body);
    const s = {
      id: space.id('s'),
      title,
      enabled: true,
      scope: 'standalone',
      projectId: null,
      project: null,
      mode: body.mode ?? 'chat',
      ...rr,
      label: label(rr),
      timesLeft: rr.every === 'once' ? 1 : null,
      lastResult: null,
      nextLabel: label(rr),
      nextAt: whole() + 3600,
      history: [],
    };
    space.schedules.push(s);
    const { history, ...view } = s;
    return view;
  });

  r.add('GET', '/api/space/schedules/:id/history', ({ space, params }) => ({ items: find(space, params.id).history }));

  r.add('PATCH', '/api/space/schedules/:id', ({ space, params, body }) => {
    const s = find(space, params.id);
    object(body);
    if ('title' in body) s.title = text(body, 'title', { max: 200 });
    if ('enabled' in body) s.enabled = body.enabled === true;
    if ('every' in body || 'at' in body) {
      Object.assign(s, rule({ ...s, ...body }));
      s.label = label(s);
      s.nextLabel = s.label;
    }
    const { history, ...view } = s;
    return view;
  });

  r.add('POST', '/api/space/schedules/:id/run', ({ space, params }) => {
    const s = find(space, params.id);
    s.history.unshift({ at: whole(), text: `手动跑了一次：${s.title}` });
    s.lastResult = 'report';
    return { ok: true };
  });

  r.add('DELETE', '/api/space/schedules/:id', ({ space, params }) => {
    find(space, params.id);
    space.schedules = space.schedules.filter((s) => s.id !== params.id);
    return undefined;
  });

  r.add('POST', '/api/space/schedules/preview', ({ body }) => {
    const rr = rule(object(body));
    return {
      label: label(rr),
      next: [whole() + 3600, whole() + 90_000, whole() + 176_400].slice(0, rr.every === 'once' ? 1 : 3),
    };
  });
}
