import { useEffect, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { command, inApp } from "../bridge/native";
import { foldersQuery } from "../api";
import { RAIL_LABELS } from "../features/nav";

export interface AppInfo {
  version: string;
  client: string;
  server: string;
  device: string;
}

type State = { kind: "loading" } | { kind: "ready"; info: AppInfo } | { kind: "browser" } | { kind: "failed"; error: string };

function errorText(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : JSON.stringify(e);
}

export function MainPage() {
  const [state, setState] = useState<State>({ kind: "loading" });

  useEffect(() => {
    let live = true;
    // The program shows its window once the page is there to fill it.
    void command("window_ready", { signedIn: false }, null).catch(() => {});
    command<AppInfo | null>("app_info", {}, null).then(
      (info) => live && setState(info ? { kind: "ready", info } : { kind: "browser" }),
      (e: unknown) => live && setState({ kind: "failed", error: errorText(e) }),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="main-page">
      <header>
        <h1>Tovix</h1>
        <p>{inApp ? "程序已经启动，下面是它报上来的信息。" : "这是浏览器里的页面，没有连着 Tovix 程序。"}</p>
      </header>
      <section id="app-info" aria-label="程序信息" data-state={state.kind}>
        {state.kind === "loading" && <p role="status">正在问程序…</p>}
        {state.kind === "browser" && <p role="status">在浏览器里没有程序可问。</p>}
        {state.kind === "failed" && <p role="alert">没问到：{state.error}</p>}
        {state.kind === "ready" && (
          <dl>
            <dt>版本</dt>
            <dd>{state.info.version}</dd>
            <dt>客户端</dt>
            <dd>{state.info.client}</dd>
            <dt>服务器</dt>
            <dd>{state.info.server}</dd>
            <dt>这台电脑</dt>
            <dd>{state.info.device}</dd>
          </dl>
        )}
      </section>
      <Folders />
    </main>
  );
}

// The folder list, read from the cloud through the catalogue.
function Folders() {
  const folders = useQuery(foldersQuery());
  return (
    <section id="folders" aria-label={RAIL_LABELS.projects} data-state={folders.status}>
      <h2>{RAIL_LABELS.projects}</h2>
      {folders.isPending && <p role="status">正在读…</p>}
      {folders.isError && !folders.data && <p role="alert">{folders.error.message}</p>}
      {folders.data && (
        <ul>
          {folders.data.map((f) => (
            <li key={f.id} data-kind={f.kind}>
              {f.name}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
