// Every primitive of the kit on one page, for anyone changing the kit and
// for the browser tests. Development builds only (/#dev-kit).
import { useRef, useState, type ReactNode } from "react";
import {
  ACCENTS,
  Avatar,
  BreathDot,
  Button,
  CaptionButtons,
  Dialog,
  ErrorPanel,
  FormItem,
  Hairline,
  ICONS,
  Icon,
  IconButton,
  LiveDot,
  Logo,
  MascotLogo,
  Menu,
  NoticePanel,
  Page,
  RowMark,
  RowTitle,
  Section,
  Segmented,
  SkeletonBlock,
  SkeletonCards,
  SkeletonRows,
  Switch,
  SwitchRow,
  TEXT_SIZES,
  TextField,
  ThinkingDots,
  ToastList,
  WeChatMark,
  menuButtonProps,
  setAccent,
  setAppearance,
  setDensity,
  setTextSize,
  showError,
  showToast,
  useAppearance,
  useAnyOverlayOpen,
  type Accent,
  type AppearanceSetting,
  type Density,
  type MenuEntry,
  type TextSize,
} from "..";
import "./gallery.css";

function Group({ title, children }: { title: string; children: ReactNode }) {
  return (
    <Section title={title}>
      <div className="gallery-group">{children}</div>
    </Section>
  );
}

function MenuDemo({ label, extra }: { label: string; extra?: MenuEntry[] }) {
  const trigger = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const [sort, setSort] = useState("time");
  const [chosen, setChosen] = useState("");
  const items: MenuEntry[] = [
    { label: "重命名", icon: "pencil", hint: "F2", onClick: () => setChosen("重命名") },
    { label: "复制链接", icon: "link", onClick: () => setChosen("复制链接") },
    { label: "归档", icon: "archivebox", disabled: true },
    "-",
    { label: "按时间", checked: sort === "time", onClick: () => setSort("time") },
    { label: "按名字", checked: sort === "name", onClick: () => setSort("name") },
    "-",
    { label: "删掉", icon: "trash", danger: true, onClick: () => setChosen("删掉") },
    ...(extra ?? []),
  ];
  return (
    <>
      <Button kind="secondary" ref={trigger} {...menuButtonProps(open)} onClick={() => setOpen((o) => !o)}>
        {label}
        <Icon name="chevron.down" size={12} />
      </Button>
      {chosen && <span className="f-caption c-muted">选了：{chosen}</span>}
      {open && (
        <Menu anchor={trigger.current!} head="这条对话" items={items} onClose={() => setOpen(false)} label={label} />
      )}
    </>
  );
}

function DialogDemo() {
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  const [saved, setSaved] = useState("");
  const close = () => setOpen(false);
  return (
    <>
      <Button kind="primary" onClick={() => setOpen(true)}>
        打开对话框
      </Button>
      {saved && <span className="f-caption c-muted">存了：{saved}</span>}
      {open && (
        <Dialog
          title="给文件夹起个名字"
          subtitle="之后还能再改。"
          onClose={close}
          buttons={
            <>
              <Button kind="secondary" onClick={close}>
                取消
              </Button>
              <Button
                kind="primary"
                onClick={() => {
                  setSaved(name);
                  close();
                }}
              >
                存好
              </Button>
            </>
          }
        >
          <FormItem label="名字">
            {(id) => <TextField id={id} value={name} onChange={setName} placeholder="比如：周报" />}
          </FormItem>
          <div className="gallery-row" style={{ marginTop: 12 }}>
            <MenuDemo label="更多" />
          </div>
        </Dialog>
      )}
    </>
  );
}

export function Gallery() {
  const look = useAppearance();
  const overlay = useAnyOverlayOpen();
  const [seg, setSeg] = useState("day");
  const [on, setOn] = useState(true);
  const [row, setRow] = useState(false);
  const [text, setText] = useState("");
  const [secret, setSecret] = useState("hunter2");
  const [lines, setLines] = useState("第一行\n第二行");
  const [submitted, setSubmitted] = useState(0);
  return (
    <div className="gallery" data-overlay={overlay ? "open" : "closed"}>
      <div className="gallery-band">
        <Logo tile size={24} />
        <span className="f-body">界面零件</span>
        <span className="gallery-spacer" />
        <CaptionButtons shown />
      </div>
      <Page
        title="界面零件"
        subtitle="每个共享零件在这里摆一份，浅色和深色都看一遍。"
        action={<IconButton icon="gearshape" label="设置" />}
      >
        <Group title="外观">
          <Segmented<AppearanceSetting>
            label="外观"
            items={[
              ["system", "跟随系统"],
              ["light", "浅色"],
              ["dark", "深色"],
            ]}
            value={look.appearance}
            onChange={setAppearance}
          />
          <Segmented<Density>
            label="密度"
            items={[
              ["compact", "紧凑"],
              ["comfortable", "宽松"],
            ]}
            value={look.density}
            onChange={setDensity}
          />
          <Segmented<TextSize>
            label="字号"
            items={TEXT_SIZES.map((t) => [t.id, t.label] as const)}
            value={look.textSize}
            onChange={setTextSize}
          />
          <div className="gallery-row" role="radiogroup" aria-label="强调色">
            {ACCENTS.map((a) => (
              <button
                key={a.id}
                type="button"
                role="radio"
                aria-checked={look.accent === a.id}
                className="swatch press ring"
                title={a.label}
                style={{ background: a.swatch }}
                onClick={() => setAccent(a.id as Accent)}
              />
            ))}
          </div>
        </Group>

        <Group title="图标">
          <div className="gallery-icons">
            {[...Object.keys(ICONS), "no.such.icon"].map((n) => (
              <span key={n} className="gallery-icon" title={n}>
                <Icon name={n} size={18} />
              </span>
            ))}
          </div>
        </Group>

        <Group title="按钮">
          <Button>文字</Button>
          <Button kind="primary">主要</Button>
          <Button kind="secondary">次要</Button>
          <Button kind="link">链接</Button>
          <Button kind="danger">删掉</Button>
          <Button kind="primary" small>
            小
          </Button>
          <Button kind="secondary" big>
            大
          </Button>
          <Button kind="primary" disabled>
            不可用
          </Button>
          <IconButton icon="plus" label="新建" />
          <IconButton icon="sidebar.left" label="侧栏" on />
          <IconButton icon="magnifyingglass" label="搜索" fill size={32} />
          <div style={{ width: 220 }}>
            <Button kind="primary" full>
              占满一行
            </Button>
          </div>
        </Group>

        <Group title="状态">
          <LiveDot />
          <BreathDot color="var(--warn)" />
          <ThinkingDots />
          <span style={{ width: 120 }}>
            <Hairline />
          </span>
          <span style={{ height: 20, display: "flex" }}>
            <Hairline vertical edge />
          </span>
        </Group>

        <Group title="骨架">
          <div style={{ width: 260 }}>
            <SkeletonRows mark />
          </div>
          <div style={{ width: 200 }}>
            <SkeletonCards count={2} height={48} />
          </div>
          <SkeletonBlock width={80} height={24} radius={12} delay={0.2} />
        </Group>

        <Group title="行">
          <div className="gallery-list">
            <div className="gallery-item">
              <RowMark>
                <Icon name="folder" />
              </RowMark>
              <RowTitle title="周报" subtitle="3 分钟前" />
            </div>
            <div className="gallery-item">
              <RowMark fill="var(--accent-soft)">
                <Icon name="envelope" />
              </RowMark>
              <RowTitle
                title="一个很长很长很长很长很长很长很长很长很长很长很长的标题"
                subtitle="没发出去"
                subtitleColor="var(--danger)"
              />
            </div>
          </div>
        </Group>

        <Group title="提示">
          <NoticePanel
            title="还没接"
            text="接 GitHub repo，或者选电脑上的文件夹。"
            actionLabel="去接"
            onAction={() => showToast("点了去接")}
          />
          <NoticePanel title="这里还空着" />
          <NoticePanel title="不装框的" text="平铺的提示。" boxed={false} tone="var(--warn)" />
          <ErrorPanel error={new Error("服务器太久没回")} onRetry={() => showToast("再试了一次")} />
        </Group>

        <Group title="输入">
          <div className="gallery-form">
            <FormItem label="名字" note="回车交上去">
              {(id) => (
                <TextField
                  id={id}
                  value={text}
                  onChange={setText}
                  placeholder="写点什么"
                  onSubmit={() => setSubmitted((n) => n + 1)}
                />
              )}
            </FormItem>
            <span className="f-caption c-muted" data-testid="submitted">
              交了 {submitted} 次
            </span>
            <FormItem label="密码">{(id) => <TextField id={id} value={secret} onChange={setSecret} secure />}</FormItem>
            <FormItem label="命令">
              {(id) => <TextField id={id} value="npm run build" onChange={() => {}} mono />}
            </FormItem>
            <FormItem label="多行">
              {(id) => <TextField id={id} value={lines} onChange={setLines} lines={3} />}
            </FormItem>
          </div>
          <Segmented
            label="范围"
            items={[
              ["day", "今天"],
              ["week", "这一周"],
              ["month", "这个月"],
            ]}
            value={seg}
            onChange={setSeg}
          />
          <Switch on={on} onChange={setOn} label="开关" />
          <Switch on={false} onChange={() => {}} label="不可用的开关" disabled />
          <div style={{ width: 320 }}>
            <SwitchRow name="朗读回复" subtitle="新回复出来就念一遍" on={row} onChange={setRow} />
          </div>
        </Group>

        <Group title="头像和标志">
          {["小明", "Alice", "", "管理员"].map((n, i) => (
            <Avatar key={i} name={n} admin={i === 3} />
          ))}
          <Avatar name="Bob" size={40} />
          <Logo />
          <Logo tile size={32} />
          <MascotLogo size={40} mark={<span className="gallery-mascot" />} />
          <WeChatMark />
        </Group>

        <Group title="菜单和对话框">
          <MenuDemo label="菜单" />
          <DialogDemo />
        </Group>

        <Group title="提示条">
          <Button kind="secondary" onClick={() => showToast("存好了")}>
            普通
          </Button>
          <Button
            kind="secondary"
            onClick={() =>
              showToast("对话挪走了", { ms: 6000, action: { label: "撤销", onClick: () => showToast("撤销了") } })
            }
          >
            带撤销
          </Button>
          <Button kind="secondary" onClick={() => showError(new Error("网络断了，好了再试"), "没存上")}>
            出错
          </Button>
        </Group>

        <Group title="字">
          <div>
            <div className="f-display">早上好</div>
            <div className="f-title">标题 Title</div>
            <div className="f-body">正文 Body text</div>
            <div className="f-sub c-muted">次要 Secondary</div>
            <div className="f-caption c-subtle">说明 Caption</div>
            <div className="f-caption c-warn">提醒 Warning</div>
          </div>
        </Group>
      </Page>
      <ToastList />
    </div>
  );
}
