// One account's space in memory: folders, chats, waiting items, files and the
// rest of what the catalogue reads. Every account starts from the same seed.
export const GiB = 1024 ** 3;

export const now = () => Date.now() / 1000;
export const whole = () => Math.floor(Date.now() / 1000);

export class SpaceData {
  constructor(account) {
    this.account = account;
    this.counter = 0;
    this.quotaBytes = GiB;
    this.turnMs = 0;
    this.folders = [];
    this.threads = [];
    this.needs = [];
    this.decisions = [];
    this.files = new Map(); // "<folder>\u0000<path>" -> file
    this.uploads = new Map(); // upload id -> Map(index -> Buffer)
    this.deleted = new Map(); // undo token -> [files]
    this.views = [];
    this.crashes = [];
    this.feedback = [];
    this.seed();
  }

  id(prefix) {
    this.counter += 1;
    return `${prefix}${this.counter.toString(36)}${Math.random().toString(36).slice(2, 6)}`;
  }

  seed() {
    const t = whole();
    this.hands = [
      {
        id: 'lnx-devcloud-1',
        name: '书房的电脑',
        systemName: 'devbox',
        kind: 'other',
        online: true,
        lastSeen: t,
        preferred: true,
        tools: [{ name: 'files' }, { name: 'shell' }],
        screen: { accessibility: true, screenRecording: true, driver: 'x11' },
      },
      {
        id: 'ios-devcloud-2',
        name: '手机',
        systemName: 'iPhone',
        kind: 'iphone',
        online: false,
        lastSeen: t - 7200,
        preferred: false,
        tools: [],
        screen: {},
      },
    ];
    const desk = this.addFolder({ name: 'Tovix', kind: 'chat', desk: true });
    const report = this.addFolder({ name: '季度报告', kind: 'project', brief: '整理第三季度的销售数据，写一份报告' });
    const trip = this.addFolder({ name: '周末去杭州', kind: 'chat' });
    this.deskProjectId = desk.id;
    this.say(this.mainThread(report), '先把七月到九月的数据汇总一下');
    this.say(this.mainThread(trip), '帮我看看周六去杭州的高铁');
    this.addThread(report, '图表怎么画');
    this.needs.push(
      {
        id: this.id('n'),
        type: 'approval',
        kind: 'send',
        scope: ['mail_send'],
        title: '发邮件给张经理',
        body: '把报告初稿发过去',
        draft: { to: 'zhang@example.com', cc: '', subject: '第三季度报告初稿', body: '张经理好，附件是初稿。' },
        project: report.name,
        projectId: report.id,
        taskId: this.mainThread(report).id,
        at: t - 600,
      },
      {
        id: this.id('n'),
        type: 'question',
        kind: 'question',
        title: '周六几点出发？',
        questions: [{ question: '几点出发？', options: ['早上', '中午'] }],
        project: trip.name,
        projectId: trip.id,
        taskId: this.mainThread(trip).id,
        at: t - 300,
      },
    );
    for (let i = 0; i < 60; i++) {
      // Spending, sending and deleting in turn; the spending cards carry an amount.
      const kind = ['spend', 'send', 'delete'][i % 3];
      this.decisions.push({
        id: this.id('d'),
        type: 'approval',
        kind,
        title: `第 ${60 - i} 个决定`,
        text: `第 ${60 - i} 个决定`,
        project: i % 2 ? report.name : '',
        ...(kind === 'spend' ? { amountCents: 1250 } : {}),
        status: i % 4 ? 'approved' : 'rejected',
        via: 'app',
        decidedAt: t - 86_400 - i * 3600,
      });
    }
    this.putFile(report.id, '数据/七月.csv', Buffer.from('日期,金额\n2026-07-01,1200\n'), 'text/csv');
    this.putFile(report.id, '报告.md', Buffer.from('# 第三季度报告\n\n还没写完。\n'), 'text/markdown');
    this.putFile(null, '笔记.txt', Buffer.from('杂项笔记\n'), 'text/plain');
    this.github = { connected: false, login: null, installUrl: null };
    this.repos = [
      { id: 1, fullName: 'test/report-tools', private: false, defaultBranch: 'main' },
      { id: 2, fullName: 'test/site', private: true, defaultBranch: 'main' },
    ];
    this.changes = new Map(); // folder id -> [change]
    this.schedules = [
      {
        id: this.id('s'),
        title: '每天早上总结邮件',
        enabled: true,
        scope: 'standalone',
        projectId: null,
        project: null,
        label: '每天 08:00',
        mode: 'background',
        every: 'daily',
        at: '08:00',
        days: '',
        step: 1,
        minutes: null,
        timesLeft: null,
        lastResult: 'report',
        nextLabel: '明天 08:00',
        nextAt: t + 3600 * 12,
        history: [{ at: t - 86_400, text: '整理了 12 封邮件' }],
      },
      // Reminders the user asked for in a chat: the board's "你记的".
      ...[
        ['交房租', t + 3600 * 26],
        ['给妈妈打电话', t - 600],
      ].map(([title, dueAt]) => ({
        id: this.id('s'),
        title,
        reminder: true,
        dueAt,
        enabled: true,
        scope: 'standalone',
        projectId: null,
        project: null,
        label: '一次',
        mode: 'background',
        every: 'once',
        at: '',
        days: '',
        step: 1,
        minutes: null,
        timesLeft: 1,
        lastResult: null,
        nextLabel: '',
        nextAt: dueAt,
        history: [],
      })),
    ];
    this.skills = [
      {
        id: 'pdf',
        name: 'PDF 工具',
        description: '读写 PDF',
        origin: 'builtin',
        enabled: true,
        verdict: 'builtin',
        findings: { count: 0, top: [] },
        files: 3,
        audience: ['*'],
        updatedAt: t - 86_400 * 30,
        versions: 0,
        body: '# PDF 工具\n',
        tools: ['files'],
      },
      {
        id: 'weekly',
        name: '周报助手',
        description: '按模板写周报',
        origin: 'space',
        enabled: true,
        acknowledged: true,
        verdict: 'safe',
        findings: { count: 0, top: [] },
        files: 1,
        audience: ['main'],
        source: 'https://example.com/weekly',
        sourceKind: 'url',
        identifier: 'weekly',
        updateAvailable: false,
        updatedAt: t - 86_400,
        versions: 1,
        body: '# 周报\n',
        tools: [],
      },
    ];
    this.memory = {
      about: [
        {
          id: this.id('m'),
          name: '称呼',
          description: '叫我小王',
          text: '【你是谁】叫我小王',
          kind: 'me',
          at: '2026-12-01 09:00',
          who: '你',
        },
      ],
      chats: [
        {
          projectId: report.id,
          name: report.name,
          archived: false,
          facts: [
            {
              id: this.id('m'),
              name: '截止日期',
              description: '报告周五交',
              text: '【在做的事】报告周五交',
              kind: 'doing',
              at: '2026-12-20 10:00',
              who: 'Tovix',
            },
          ],
          restorable: null,
        },
      ],
      restorable: null,
      max: 200,
    };
    // `active` is worked out on each read: enabled, and every module it requires enabled too.
    this.modules = [
      {
        id: 'mail',
        title: '邮件',
        summary: '替你看信、起草回信，发出去之前问你',
        requires: [],
        enabled: true,
        settings: [{ key: 'digest', title: '每天早上汇总', sub: '没读的信捡要紧的说', value: true }],
      },
      {
        id: 'browser',
        title: '内置浏览器',
        summary: '在云端的浏览器里替你登网站、查东西、下单',
        requires: [],
        enabled: true,
        settings: [],
      },
      {
        id: 'shopping',
        title: '比价下单',
        summary: '比几家的价，挑好了请你批',
        requires: ['browser'],
        enabled: true,
        settings: [],
      },
      {
        id: 'places',
        title: '常去的地方',
        summary: '记下你常去哪儿，到了提醒你该做的事',
        requires: [],
        enabled: true,
        settings: [],
      },
      { id: 'health', title: '健康', summary: '看心率、睡眠和化验单', requires: [], enabled: false, settings: [] },
    ];
    this.assistant = {
      status: 'idle',
      doing: '',
      projectId: desk.id,
      deskProjectId: desk.id,
      name: 'Tovix',
      wechatBound: false,
      wechatSkipped: false,
    };
    this.twin = {
      talk: 50,
      emoji: 30,
      note: '',
      noteMax: 500,
      chunks: true,
      stickers: false,
      voice: false,
      voiceReady: false,
      pace: 'normal',
      dormant: false,
    };
    this.healthJournal = [
      { id: this.id('j'), at: t - 86_400, text: '头有点疼，睡得晚' },
      { id: this.id('j'), at: t - 2 * 86_400, text: '跑了 5 公里' },
    ];
    this.healthLabs = [{ id: this.id('l'), name: '体检报告.pdf', at: t - 30 * 86_400 }];
    this.profile = {
      displayName: '小王',
      onboarded: true,
      timezone: 'Asia/Shanghai',
      timezoneManual: false,
      phone: '',
      email: this.account.email,
      githubLinked: false,
      appleLinked: false,
      hasPassword: true,
    };
    this.defaults = {
      notify: {
        kinds: [
          {
            key: 'notify_needs',
            name: '等你批的',
            sub: '要花钱、对外发、删东西的卡',
            level: 'ring',
            choices: ['ring', 'silent'],
          },
          { key: 'notify_done', name: '办完了', sub: '交代的事做完了', level: 'ring' },
          { key: 'notify_digest', name: '每日小结', sub: '早上的一天安排', level: 'silent' },
        ],
        quiet: { mode: '', weekday: '23:00-08:00', weekend: '23:00-08:00', learned: '23:30-07:30' },
      },
      defaults: { policy: 'all', call_voice: 'warm', chat_ttl_days: 30, auto_file: true },
      voices: [
        { id: 'warm', name: '暖暖', sub: '温和的女声' },
        { id: 'calm', name: '沉稳', sub: '低一点的男声' },
      ],
    };
    this.suggestions = [
      { id: this.id('g'), title: '整理一下桌面文件', prompt: '帮我把桌面上的文件分类', why: '你上周提过桌面太乱' },
    ];
    this.channelKinds = [
      { id: 'done', name: '办完的事' },
      { id: 'ask', name: '要你决定的事' },
    ];
    this.channels = [
      { id: 'wechat', name: '微信', state: 'none', kinds: [] },
      { id: 'email', name: '邮件', state: 'paired', pairedAs: this.account.email, kinds: ['done'] },
    ];
    this.routes = { done: 'email', ask: 'app' };
    this.pairings = new Map();
    this.appNotes = [{ app: 'wps', name: 'WPS', notes: ['另存为在左上角的菜单里'], updatedAt: t - 3600 }];
    this.browser = { sites: [{ site: 'example.com', name: 'Example', signedIn: true }], bytes: 12_345_678 };
    this.checkpointBytes = 204_800; // the copies kept before file edits
    this.checkpoints = []; // turn checkpoints (checkpoints.js)
    this.memoryMax = 200; // how many memories the assistant sees in its table of contents
    this.tabs = [];
    this.securityLog = [{ text: '在新设备上登录', at: t - 86_400, ip: '127.0.0.1' }];
    this.mailAccounts = [];
    this.mailCredentials = {}; // account id -> MailCredential or "revoked" (mail.js)
    this.mailStatuses = []; // the status reports received, in order
    this.mailVerdicts = 'echo'; // how POST /api/space/mail/judge answers (mail.js)
    this.mailJudgeCalls = []; // the judge requests' bodies, in order
    this.mailMicrosoft = false; // whether GET /api/space/mail offers Outlook sign-in
    this.mailAssist = {
      draft: '您好：\n\n收到，我周五前给您答复。\n',
      changed: ['写了回信的正文'],
      reply: '写好了，你看看。',
    };
    this.mailAssistCalls = []; // the drafting requests' bodies, in order
    this.mailOauthStates = []; // the states of Outlook authorisations started and not finished
    this.announcements = [];
    this.consent = {
      version: '2026-12',
      agreed: true,
      vendors: [{ name: '模型服务', where: '中国', what: '对话内容', why: '生成回答' }],
    };
    this.uiActions = new Map();
    this.uiState = new Map();
  }

  // ---- folders and chats ----

  addFolder({ name, kind = 'project', brief = '', desk = false, localDevice = null }) {
    const t = now();
    const f = {
      id: this.id('p'),
      name,
      kind,
      brief,
      pinned: false,
      pinOrder: null,
      sources: [],
      localDevice,
      localDeviceName: null,
      orgId: null,
      archived: false,
      deleted: false,
      desk,
      createdAt: t,
      lastAt: t,
    };
    this.folders.push(f);
    this.addThread(f, '', true);
    return f;
  }

  addThread(folder, title, primary = false) {
    const t = now();
    const th = {
      id: this.id('t'),
      projectId: folder.id,
      primary,
      title,
      pinned: false,
      pinOrder: null,
      busy: false,
      unread: 0,
      lastAt: t,
      messages: [],
      seq: 0,
      outbox: null,
      ran: false,
      turns: 0,
    };
    this.threads.push(th);
    folder.lastAt = t;
    return th;
  }

  folder(id) {
    return this.folders.find((f) => f.id === id) ?? null;
  }

  threadsOf(folder) {
    return this.threads.filter((t) => t.projectId === folder.id);
  }

  mainThread(folder) {
    return this.threadsOf(folder).find((t) => t.primary) ?? null;
  }

  // A user's sentence and the assistant's answer, in a cloud-kept chat.
  say(thread, text) {
    const t = now();
    thread.messages.push({ seq: ++thread.seq, author: 'you', text, at: t });
    thread.messages.push({ seq: ++thread.seq, author: 'tovix', text: `收到：${text}`, at: t + 0.5 });
    thread.lastAt = t;
    thread.ran = true;
    if (!thread.title && !thread.primary) thread.title = Array.from(text).slice(0, 20).join('');
  }

  // ---- files ----

  fileKey(folder, path) {
    return `${folder ?? ''}\u0000${path}`;
  }

  putFile(folder, path, bytes, mime = 'application/octet-stream') {
    const parts = path.split('/');
    for (let i = 1; i < parts.length; i++) {
      const dir = parts.slice(0, i).join('/');
      if (!this.files.has(this.fileKey(folder, dir)))
        this.files.set(this.fileKey(folder, dir), { folder, path: dir, dir: true, size: 0, modifiedAt: whole() });
    }
    const f = { folder, path, dir: false, size: bytes.length, bytes, mime, modifiedAt: whole() };
    this.files.set(this.fileKey(folder, path), f);
    return f;
  }

  filesOf(folder) {
    return [...this.files.values()].filter((f) => f.folder === (folder ?? null));
  }

  // Files and the cloud browser's data count against the quota.
  usedBytes() {
    let n = this.browser.bytes + this.checkpointBytes;
    for (const f of this.files.values()) n += f.size;
    return n;
  }
}
