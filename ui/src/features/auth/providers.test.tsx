// GitHub and Apple inside the app: sign-in through the program's window and
// linking to the signed-in account. The page is loaded afresh with a bridge,
// as the program's main window loads it.
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { fakeCloud, json } from "../../testing/cloud";
import { fakeBridge } from "../../testing/bridge";

type Answers = Record<string, (args: Record<string, unknown>) => unknown>;

// The page's modules with a bridge whose commands answer from `answers`.
async function inApp(answers: Answers) {
  const bridge = fakeBridge();
  const plain = bridge.internals.invoke;
  // No server host: the page shows no QR hand-off.
  const table: Answers = { app_info: () => ({ server: "" }), ...answers };
  bridge.internals.invoke = async (cmd, args) => {
    const answer = table[cmd];
    if (!answer) return plain(cmd, args);
    bridge.commands.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
    return answer(args as Record<string, unknown>);
  };
  window.__TOVIX_INTERNALS__ = bridge.internals;
  vi.resetModules();
  const api = await import("../../api");
  const page = await import("./SignInPage");
  const binding = await import("../../widgets/auth/binding");
  const wrap = (node: React.ReactNode) =>
    render(<QueryClientProvider client={api.queryClient}>{node}</QueryClientProvider>);
  return { bridge, api, page, binding, wrap };
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  delete window.__TOVIX_INTERNALS__;
});

const bothProviders = () => json({ emailCode: true, phone: true, appleWeb: true, github: true });

describe("signing in with a provider", () => {
  it("offers each provider the service allows, only behind the agreement", async () => {
    const cases: [Record<string, unknown>, string[]][] = [
      [{ appleWeb: true, github: true }, ["通过 Apple 登录", "用 GitHub 登录"]],
      [{ appleWeb: false, github: true }, ["用 GitHub 登录"]],
      [{}, []],
    ];
    for (const [providers, shown] of cases) {
      fakeCloud({ "GET /auth/providers": () => json(providers) });
      const { wrap, page, bridge } = await inApp({});
      wrap(<page.SignInPage />);
      await screen.findByRole("heading", { name: "登录或注册" });
      await waitFor(() =>
        expect(["通过 Apple 登录", "用 GitHub 登录"].filter((name) => screen.queryByRole("button", { name }))).toEqual(
          shown,
        ),
      );
      for (const name of shown) {
        const button = screen.getByRole("button", { name });
        expect(button.className).toContain("gated");
        fireEvent.click(button);
        expect(screen.getByRole("alert").textContent).toBe("先勾选同意《用户协议》和《隐私政策》");
      }
      expect(bridge.commands.filter((c) => c.cmd.endsWith("_login"))).toEqual([]);
      cleanup();
    }
  });

  it("exchanges the window's ticket, and takes a closed window or a failure as they are", async () => {
    const cases: {
      button: string;
      command: string;
      answer: () => unknown;
      exchanged?: string;
      alert?: string;
      welcome?: boolean;
    }[] = [
      { button: "用 GitHub 登录", command: "github_login", answer: () => "T1", exchanged: "/auth/github/ticket" },
      // A new account made by Apple goes on to the welcome questions.
      {
        button: "通过 Apple 登录",
        command: "apple_login",
        answer: () => "T2",
        exchanged: "/auth/apple/ticket",
        welcome: true,
      },
      { button: "用 GitHub 登录", command: "github_login", answer: () => null },
      {
        button: "通过 Apple 登录",
        command: "apple_login",
        answer: () => Promise.reject("对方没让登录"),
        alert: "对方没让登录",
      },
    ];
    for (const c of cases) {
      const cloud = fakeCloud({
        "GET /auth/providers": bothProviders,
        "GET /auth/me": () => json({ detail: "Not authenticated" }, 401),
        "POST /auth/github/ticket": () => json({ slug: "test" }),
        "POST /auth/apple/ticket": () => json({ slug: "test", provisioning: true }),
      });
      const { wrap, page, bridge } = await inApp({ [c.command]: c.answer });
      wrap(<page.SignInPage />);
      fireEvent.click(screen.getByRole("checkbox"));
      fireEvent.click(await screen.findByRole("button", { name: c.button }));
      await waitFor(() => expect(bridge.commands.map((x) => x.cmd)).toContain(c.command));
      if (c.exchanged) {
        await waitFor(() => expect(cloud.called(`POST ${c.exchanged}`)).toHaveLength(1));
        expect(cloud.called(`POST ${c.exchanged}`)[0].body).toEqual({
          ticket: c.command === "github_login" ? "T1" : "T2",
        });
      }
      if (c.welcome) await screen.findByRole("heading", { name: "最后两件小事" });
      if (c.alert) expect((await screen.findByRole("alert")).textContent).toBe(c.alert);
      if (!c.exchanged) {
        await waitFor(() =>
          expect((screen.getByRole("button", { name: c.button }) as HTMLButtonElement).disabled).toBe(false),
        );
        expect(cloud.called("POST /auth/github/ticket")).toHaveLength(0);
        expect(cloud.called("POST /auth/apple/ticket")).toHaveLength(0);
      }
      if (c.command === "apple_login")
        expect(bridge.commands.find((x) => x.cmd === "apple_login")?.args).toEqual({ invite: "" });
      cleanup();
    }
  });
});

describe("linking a provider", () => {
  const offer = {
    ticket: "m1",
    keep: "other",
    this: { contact: "new@tovix.test", createdAt: 1767312000 },
    other: { contact: "test@tovix.test", createdAt: 1767225600 },
    via: "github",
  };

  it("runs start, the window and finish, and names what went wrong", async () => {
    const cases: {
      name: string;
      link: () => unknown;
      finish?: () => Response;
      finished: number;
      dialog?: string;
      text?: string;
    }[] = [
      { name: "linked", link: () => "L1", finished: 1 },
      { name: "window closed", link: () => null, finished: 0 },
      {
        name: "window failed",
        link: () => Promise.reject("关联地址不对"),
        finished: 0,
        dialog: "没关联上",
        text: "关联地址不对",
      },
      {
        name: "held by another account",
        link: () => "L2",
        finish: () => json({ detail: "已经关联在别的账号上了", merge: offer }, 409),
        finished: 1,
        dialog: "这个 GitHub 已经有账号了",
      },
      {
        name: "refused",
        link: () => "L3",
        finish: () => json({ detail: "这次关联失效了，再来一次" }, 400),
        finished: 1,
        dialog: "没关联上",
        text: "这次关联失效了，再来一次",
      },
    ];
    for (const c of cases) {
      const cloud = fakeCloud({
        "POST /auth/github/link/start": () => json({ path: "/api/auth/github?bind=b1" }),
        "POST /auth/github/link": c.finish ?? (() => json({ slug: "test", githubLinked: true })),
        "GET /auth/me": () => json({ slug: "test" }),
      });
      const { wrap, binding, bridge } = await inApp({ github_link: c.link });
      wrap(<binding.LinkProviderButton provider="github" />);
      fireEvent.click(screen.getByRole("button", { name: "关联" }));
      await waitFor(() => expect(screen.getByRole("button", { name: "关联" })).toBeTruthy());
      expect(bridge.commands.find((x) => x.cmd === "github_link")?.args, c.name).toEqual({
        path: "/api/auth/github?bind=b1",
      });
      await waitFor(() => expect(cloud.called("POST /auth/github/link"), c.name).toHaveLength(c.finished));
      if (c.finished) expect(cloud.called("POST /auth/github/link")[0].body).toEqual({ ticket: c.link() });
      if (c.dialog) {
        const dialog = await screen.findByRole("dialog");
        expect(dialog.textContent, c.name).toContain(c.dialog);
        if (c.text) expect(dialog.textContent, c.name).toContain(c.text);
      } else {
        expect(screen.queryByRole("dialog"), c.name).toBeNull();
      }
      cleanup();
    }
  });
});
