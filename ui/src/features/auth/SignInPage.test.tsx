import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { queryClient } from "../../api";
import { fakeCloud, json } from "../../testing/cloud";
import { SignInPage } from "./SignInPage";
import { isSigningUp, setSigningUp } from "./signup";

function renderPage() {
  return render(
    <QueryClientProvider client={queryClient}>
      <SignInPage />
    </QueryClientProvider>,
  );
}

beforeEach(() => {
  queryClient.clear();
  setSigningUp(false);
});
afterEach(cleanup);

async function toCodeStep(cloud: ReturnType<typeof fakeCloud>) {
  renderPage();
  fireEvent.change(screen.getByLabelText("邮箱"), { target: { value: "a@b.cn" } });
  fireEvent.click(screen.getByRole("checkbox"));
  fireEvent.click(screen.getByRole("button", { name: "继续" }));
  await screen.findByRole("heading", { name: "看一眼邮箱" });
  expect(cloud.called("POST /auth/email/code")[0].body).toEqual({ email: "a@b.cn", purpose: "login" });
}

describe("sign-in page", () => {
  it("does nothing but focus and mark the agreement while it is unticked", () => {
    const cloud = fakeCloud({ "GET /auth/providers": () => json({ emailCode: true, phone: true }) });
    renderPage();
    fireEvent.change(screen.getByLabelText("邮箱"), { target: { value: "a@b.cn" } });
    fireEvent.click(screen.getByRole("button", { name: "继续" }));
    expect(screen.getByRole("alert").textContent).toBe("先勾选同意《用户协议》和《隐私政策》");
    expect(document.activeElement).toBe(screen.getByRole("checkbox"));
    expect(screen.getByRole("checkbox").closest("label")!.className).toContain("nudged");
    expect(cloud.called("POST /auth/email/code")).toHaveLength(0);
  });

  it("submits six digits once and not the same six again after a failure", async () => {
    const cloud = fakeCloud({
      "POST /auth/email/code": () => json({ sent: true }),
      "POST /auth/email": () => json({ detail: "验证码不对" }, 400),
    });
    await toCodeStep(cloud);
    const cells = screen.getByLabelText("验证码");
    fireEvent.change(cells, { target: { value: "12 34 56" } });
    expect((await screen.findByRole("alert")).textContent).toBe("验证码不对");
    expect((cells as HTMLInputElement).value).toBe("");
    fireEvent.change(cells, { target: { value: "123456" } });
    await new Promise((r) => setTimeout(r, 20));
    expect(cloud.called("POST /auth/email")).toHaveLength(1);
    fireEvent.change(cells, { target: { value: "123457" } });
    await waitFor(() => expect(cloud.called("POST /auth/email")).toHaveLength(2));
    expect(cloud.called("POST /auth/email")[1].body).toEqual({ email: "a@b.cn", code: "123457", invite: "" });
  });

  it("goes on to the welcome step for a new account and leaves it by skipping", async () => {
    const cloud = fakeCloud({
      "POST /auth/email/code": () => json({ sent: true }),
      "POST /auth/email": () => json({ slug: "new1", provisioning: true }),
    });
    await toCodeStep(cloud);
    fireEvent.change(screen.getByLabelText("验证码"), { target: { value: "246810" } });
    await screen.findByRole("heading", { name: "最后两件小事" });
    expect(isSigningUp()).toBe(true);
    expect(screen.getByLabelText("第 4 步，共 4 步")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "先跳过" }));
    expect(isSigningUp()).toBe(false);
  });

  it("shows the unreachable line when the code cannot be sent", async () => {
    fakeCloud({ "POST /auth/email/code": () => "drop" });
    renderPage();
    fireEvent.change(screen.getByLabelText("邮箱"), { target: { value: "a@b.cn" } });
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(screen.getByRole("button", { name: "继续" }));
    expect((await screen.findByRole("alert")).textContent).toBe("连不上服务器，网络好了再试");
  });
});
