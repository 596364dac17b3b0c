// The "来源" section of a folder's settings: its GitHub repositories and the
// folders of the user's computers, GitHub authorisation and the repo chooser.
import { useEffect, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import {
  addSource,
  connectGithub,
  disconnectGithub,
  finishGithub,
  githubQuery,
  handsQuery,
  removeSource,
  reposQuery,
  type Json,
} from "../../api";
import { githubAuth, homeFolder, inApp, invoke, openOutside, pickFolder } from "../../bridge/native";
import { listen } from "../../bridge/framework";
import { Button, Icon, Menu, TextField, errorMessage } from "../../kit";
import { repoFromGitConfig, sourceDescription, sourceStateLine, type DeviceLike, type Source } from "../../lib/source";
import { HAND_LABELS } from "../update/version";
import { runMutation } from "../../api";

export const NO_SOURCE = "还没接。接 GitHub repo，Tovix 在云端拉一份来改；选电脑上的文件夹，在你电脑上改。";
export const GITHUB_GRANT =
  "GitHub 会让 Tovix 读写你所有的仓库（含私有、含组织的）。Tovix 只会动你在这里接的仓库，推送前都会问你。";
const GRANTS_PAGE = "https://github.com/settings/applications";
export const REPO_DELAY_MS = 300;

// The hand's status inside the program; "browser" outside it.
export function useHandStatus(): string {
  const [status, setStatus] = useState("browser");
  useEffect(() => {
    if (!inApp) return;
    let stop: (() => void) | undefined;
    invoke("hand_state", {}).then(
      (s) => setStatus(s?.status ?? "signedOut"),
      () => {},
    );
    void listen<{ status?: string }>("hand-state", (e) => setStatus(e.payload?.status ?? "signedOut")).then(
      (f) => (stop = f),
      () => {},
    );
    return () => stop?.();
  }, []);
  return status;
}

export interface Picked {
  device: string;
  path: string;
  config?: string | null;
}

// The body that adds a picked folder: its repository only as owner/name, never the configuration itself.
export function folderSourceBody(picked: Picked): Json {
  const repo = picked.config ? repoFromGitConfig(picked.config) : null;
  return { kind: "folder", device: picked.device, path: picked.path, ...(repo ? { repo } : {}) };
}

// The rows the repo chooser lists: the first 8 hits, and the typed owner/name when no hit has it.
export function repoChoices(
  query: string,
  hits: readonly Json[],
): { name: string; private: boolean; typed: boolean }[] {
  const list = hits
    .slice(0, 8)
    .map((h) => ({ name: String(h.fullName ?? ""), private: h.private === true, typed: false }));
  const q = query.trim();
  if (q.includes("/") && !hits.some((h) => String(h.fullName ?? "").toLowerCase() === q.toLowerCase()))
    list.push({ name: q, private: false, typed: true });
  return list;
}

type Removal = { source: Source; which: "这份来源" | "GitHub 那份" | "本机那份"; id: string };

export function SourcesSection({ folder, sources }: { folder: string; sources: readonly Source[] }) {
  const hands = useQuery(handsQuery()).data as { items?: DeviceLike[] } | undefined;
  const hand = useHandStatus();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [area, setArea] = useState(false);
  const [removing, setRemoving] = useState<Removal | null>(null);
  const [choice, setChoice] = useState<{ source: Source; at: Element } | null>(null);
  const home = homeFolder();
  const act = async (fn: () => Promise<unknown>) => {
    setBusy(true);
    setError("");
    try {
      await fn();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };
  const pick = () =>
    act(async () => {
      const picked = (await pickFolder()) as Picked | null;
      if (!picked) return;
      await runMutation(addSource, { folder, ...folderSourceBody(picked) });
    });
  const online = hand === "online";

  return (
    <div className="folder-sources">
      {sources.length === 0 && <p className="c-muted">{NO_SOURCE}</p>}
      {sources.map((s) => {
        const line = sourceStateLine(s);
        return (
          <div key={s.id} className="source-row">
            <div className="source-text">
              <div>{sourceDescription(s, hands?.items ?? [], home)}</div>
              {line && <div className={s.pulling ? "f-caption c-muted" : "f-caption c-danger"}>{line}</div>}
            </div>
            <Button
              disabled={busy}
              onClick={(e) =>
                s.local
                  ? setChoice({ source: s, at: e.currentTarget })
                  : setRemoving({ source: s, which: "这份来源", id: s.id ?? "" })
              }
            >
              拿掉
            </Button>
          </div>
        );
      })}
      {choice && (
        <Menu
          anchor={choice.at}
          onClose={() => setChoice(null)}
          items={[
            {
              label: "拿掉 GitHub 那份",
              onClick: () => setRemoving({ source: choice.source, which: "GitHub 那份", id: choice.source.id ?? "" }),
            },
            {
              label: "拿掉本机那份",
              onClick: () =>
                setRemoving({ source: choice.source, which: "本机那份", id: choice.source.local?.id ?? "" }),
            },
          ]}
        />
      )}
      {removing && (
        <div className="source-confirm" role="group" aria-label={`拿掉${removing.which}？`}>
          <p>拿掉{removing.which}？</p>
          <p className="f-caption c-subtle">工作区里已经拉下来的文件留着。</p>
          <Button onClick={() => setRemoving(null)}>取消</Button>
          <Button
            kind="danger"
            disabled={busy}
            onClick={() => {
              const r = removing;
              setRemoving(null);
              void act(() => runMutation(removeSource, { folder, source: r.id }));
            }}
          >
            拿掉
          </Button>
        </div>
      )}
      <div className="source-buttons">
        <Button disabled={busy} onClick={() => setArea(true)}>
          接 GitHub repo
        </Button>
        {inApp && (
          <Button disabled={busy || !online} onClick={() => void pick()}>
            选这台电脑上的文件夹…
          </Button>
        )}
      </div>
      {inApp && !online && (
        <p className="f-caption c-subtle">这台电脑还没连上 Tovix（{HAND_LABELS[hand] ?? hand}），连上了再选文件夹。</p>
      )}
      {area && <GithubArea folder={folder} busy={busy} act={act} onClose={() => setArea(false)} />}
      {error && (
        <p className="c-danger" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

function GithubArea({
  folder,
  busy,
  act,
  onClose,
}: {
  folder: string;
  busy: boolean;
  act: (fn: () => Promise<unknown>) => Promise<void>;
  onClose: () => void;
}) {
  const status = useQuery(githubQuery());
  const client = useQueryClient();
  const [warn, setWarn] = useState("");
  const refetchStatus = () => client.invalidateQueries({ queryKey: ["github"], exact: true });
  // The sign-in window answers the address it ended on, or nothing when it was closed.
  const signIn = async () => {
    const { url } = await runMutation(connectGithub, undefined);
    const back = await githubAuth(url);
    if (typeof back === "string" && back) await runMutation(finishGithub, back);
    await refetchStatus();
  };
  const authorise = () => act(signIn);
  const switchAccount = () =>
    act(async () => {
      const res = await runMutation(disconnectGithub, undefined);
      const body = (await res.json().catch(() => null)) as { warn?: unknown } | null;
      if (typeof body?.warn === "string" && body.warn) {
        setWarn(body.warn);
        return;
      }
      setWarn("");
      await signIn();
    });
  const s = status.data as Json | undefined;
  const grants = (
    <Button kind="link" onClick={() => void openOutside(GRANTS_PAGE)}>
      查看 / 撤销授权
    </Button>
  );
  return (
    <div className="github-area" role="group" aria-label="GitHub">
      {status.isPending ? (
        <p className="c-muted">正在看 GitHub…</p>
      ) : status.isError ? (
        <p className="c-danger">{status.error.message}</p>
      ) : s?.configured === false ? (
        <p className="c-muted">这台服务器没开 GitHub。</p>
      ) : !s?.linked ? (
        <>
          <p className="f-caption">{GITHUB_GRANT}</p>
          <Button kind="primary" disabled={busy} onClick={() => void authorise()}>
            先用 GitHub 授权
          </Button>
          {grants}
        </>
      ) : (
        <>
          <p>
            已授权：{typeof s.login === "string" && s.login ? s.login : "GitHub"}{" "}
            <Button disabled={busy} onClick={() => void switchAccount()}>
              换个账号
            </Button>
            {grants}
          </p>
          <RepoChooser folder={folder} busy={busy} act={act} onClose={onClose} onFail={() => void refetchStatus()} />
        </>
      )}
      {warn && (
        <p role="alert" className="c-danger">
          {warn}
        </p>
      )}
    </div>
  );
}

function RepoChooser({
  folder,
  busy,
  act,
  onClose,
  onFail,
}: {
  folder: string;
  busy: boolean;
  act: (fn: () => Promise<unknown>) => Promise<void>;
  onClose: () => void;
  onFail: () => void;
}) {
  const [query, setQuery] = useState("");
  const [sent, setSent] = useState("");
  const [chosen, setChosen] = useState<{ name: string; defaultBranch: string } | null>(null);
  const [branch, setBranch] = useState("");
  useEffect(() => {
    const t = setTimeout(() => setSent(query.trim()), REPO_DELAY_MS);
    return () => clearTimeout(t);
  }, [query]);
  const repos = useQuery({ ...reposQuery(sent), enabled: sent !== "" });
  useEffect(() => {
    if (repos.isError) onFail();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once per failure
  }, [repos.isError]);
  const hits = repos.data ?? [];
  const cancel = () => {
    setChosen(null);
    setQuery("");
    setBranch("");
    onClose();
  };
  if (chosen)
    return (
      <div className="repo-chosen">
        <div className="mono">{chosen.name}</div>
        <TextField
          value={branch}
          onChange={setBranch}
          label="分支"
          placeholder={chosen.defaultBranch ? `分支（空着用默认的 ${chosen.defaultBranch}）` : "分支（空着用默认的）"}
        />
        <Button
          kind="primary"
          disabled={busy}
          onClick={() =>
            void act(async () => {
              await runMutation(addSource, {
                folder,
                kind: "github",
                repo: chosen.name,
                ...(branch.trim() ? { branch: branch.trim() } : {}),
              });
              onClose();
            })
          }
        >
          {busy ? "正在拉…" : "接上"}
        </Button>
        <Button onClick={() => setChosen(null)}>换一个</Button>
        <Button onClick={cancel}>算了</Button>
      </div>
    );
  return (
    <div className="repo-chooser">
      <TextField value={query} onChange={setQuery} placeholder="搜你的 repo" label="搜你的 repo" />
      {repos.isError && <p className="c-danger">{repos.error.message}</p>}
      <div role="list" aria-label="仓库">
        {sent === query.trim() &&
          repoChoices(sent, hits).map((r) => (
            <button
              key={r.name + r.typed}
              type="button"
              role="listitem"
              className="repo-hit ring"
              onClick={() => {
                const hit = hits.find((h) => h.fullName === r.name);
                setChosen({ name: r.name, defaultBranch: String(hit?.defaultBranch ?? "") });
              }}
            >
              {r.typed ? `接 ${r.name}` : r.name}
              {r.private && <Icon name="lock" size={12} />}
            </button>
          ))}
      </div>
      <Button onClick={cancel}>算了</Button>
    </div>
  );
}
