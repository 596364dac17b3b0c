import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { ApiError, queryClient } from "../../api";
import { startSession } from "../../session";
import { fakeCloud, json, later } from "../../testing/cloud";
import { EmailBindDialog, PhoneBindForm, mergeKind, mergeOfferOf, registeredOn } from "./binding";

// Noon UTC keeps the day the same in any time zone the tests run in.
const noon = (y: number, m: number, d: number) => Date.UTC(y, m - 1, d, 12) / 1000;
const OFFER = {
  ticket: "t1",
  keep: "other",
  this: { contact: "me@tovix.test", createdAt: noon(2026, 12, 30) },
  other: { contact: "+86 13400134000", createdAt: noon(2026, 3, 5) },
  via: "13400134000",
};

// As the page does at start: a merge that switches the account resets the page.
beforeAll(() => startSession());
beforeEach(() => queryClient.clear());
afterEach(cleanup);

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

async function bindTaken(merge: () => Response | Promise<Response>) {
  const onMerged = vi.fn();
  const cloud = fakeCloud({
    "POST /auth/phone/bind/code": () => json({ sent: true }),
    "POST /auth/phone/bind": () => json({ detail: "这个手机号已经绑在别的账号上了", merge: OFFER }, 409),
    "POST /auth/merge": merge,
  });
  render(
    <QueryClientProvider client={queryClient}>
      <PhoneBindForm onMerged={onMerged} />
    </QueryClientProvider>,
  );
  fireEvent.change(screen.getByLabelText("手机号"), { target: { value: "134-0013-4000" } });
  fireEvent.click(button("发验证码"));
  await screen.findByRole("button", { name: "60 秒" });
  fireEvent.change(screen.getByLabelText("6 位验证码"), { target: { value: "246810" } });
  fireEvent.click(button("绑定"));
  const dialog = await screen.findByRole("dialog");
  return { cloud, onMerged, dialog };
}

describe("merge offers", () => {
  it("reads the offer from an error body and names its kind", () => {
    expect(mergeOfferOf(new ApiError(409, "x", { detail: "x", merge: OFFER }))).toEqual(OFFER);
    for (const body of [{}, { merge: { ticket: "t" } }, { merge: { ...OFFER, other: { contact: "a" } } }])
      expect(mergeOfferOf(new ApiError(409, "x", body))).toBeNull();
    expect(mergeOfferOf(new Error("x"))).toBeNull();
    expect(["github", "apple", "13400134000"].map(mergeKind)).toEqual([" GitHub ", " Apple 账号", "手机号"]);
    expect(registeredOn(noon(2026, 3, 5))).toBe("2026-03-05");
  });

  it("opens on a taken number, shows what stays and what goes, and merges", async () => {
    const answer = later<Response>();
    localStorage.setItem("tovix.lastChat", "c1");
    const { cloud, onMerged, dialog } = await bindTaken(() => answer.promise);
    expect(screen.queryByRole("alert")).toBeNull();
    const d = within(dialog);
    d.getByText("这个手机号已经有账号了");
    d.getByText("合并成一个账号，留下「+86 13400134000」。");
    const [mine, theirs] = dialog.querySelectorAll(".merge-side");
    expect(mine.textContent).toBe("现在登着的me@tovix.test2026-12-30 注册并掉");
    expect(theirs.textContent).toBe("手机号那个+86 13400134000" + "2026-03-05 注册留下");
    expect(theirs.querySelector(".merge-tag.kept")).toBeTruthy();
    expect(d.getByText(/的这些不搬过来/).textContent).toMatch(
      /^「me@tovix.test」的这些不搬过来：对话和文件、.*之后删掉。$/,
    );

    fireEvent.click(d.getByRole("button", { name: "合并" }));
    await d.findByRole("button", { name: "正在合并…" });
    expect((d.getByRole("button", { name: "正在合并…" }) as HTMLButtonElement).disabled).toBe(true);
    expect(cloud.called("POST /auth/merge")[0].body).toEqual({ ticket: "t1" });
    answer.resolve(json({ switched: true }));
    await waitFor(() => expect(onMerged).toHaveBeenCalledWith(true));
    expect(screen.queryByRole("dialog")).toBeNull();
    // The switch to the other account drops what the page kept of the old one.
    expect(localStorage.getItem("tovix.lastChat")).toBeNull();
  });

  it("shows a failed merge and lets it be tried again; 先不 closes", async () => {
    const { cloud, onMerged, dialog } = await bindTaken(() => json({ detail: "这个合并请求失效了，再绑一次" }, 404));
    fireEvent.click(within(dialog).getByRole("button", { name: "合并" }));
    expect((await within(dialog).findByRole("alert")).textContent).toBe("这个合并请求失效了，再绑一次");
    expect((within(dialog).getByRole("button", { name: "合并" }) as HTMLButtonElement).disabled).toBe(false);
    expect(cloud.called("POST /auth/merge")).toHaveLength(1);
    fireEvent.click(within(dialog).getByRole("button", { name: "先不" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(onMerged).not.toHaveBeenCalled();
  });
});

describe("e-mail binding dialog", () => {
  it("binds only an address of the right form, with its code", async () => {
    const onClose = vi.fn();
    const cloud = fakeCloud({
      "POST /auth/email/bind/code": () => json({ sent: true }),
      "POST /auth/email/bind": () => json({ slug: "new1", email: "me@tovix.test" }),
    });
    render(
      <QueryClientProvider client={queryClient}>
        <EmailBindDialog current="old@tovix.test" onClose={onClose} />
      </QueryClientProvider>,
    );
    screen.getByText("换一个邮箱");
    screen.getByText("绑好以后能用它收验证码登录。");
    const field = screen.getByLabelText("邮箱");
    for (const bad of ["me@tovix", "me @tovix.test", "@tovix.test", "a@b@tovix.test", "me@.test"]) {
      fireEvent.change(field, { target: { value: bad } });
      expect(button("发验证码").disabled, bad).toBe(true);
    }
    fireEvent.change(field, { target: { value: "me@tovix.test" } });
    fireEvent.click(button("发验证码"));
    await screen.findByRole("button", { name: "60 秒" });
    fireEvent.change(screen.getByLabelText("6 位验证码"), { target: { value: "246810" } });
    fireEvent.click(button("绑定"));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(cloud.called("POST /auth/email/bind")[0].body).toEqual({ email: "me@tovix.test", code: "246810" });
  });
});
