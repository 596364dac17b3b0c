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

describe("password reset", () => {
  const reset = (codes: boolean) =>
    fakeCloud({
      "GET /auth/providers": () => json({ emailCode: codes, phone: true }),
      "POST /auth/email/code": () => json({ sent: true }),
      "POST /auth/phone/code": () => json({ sent: true }),
      "POST /auth/reset": () => json({ slug: "test" }),
    });
  const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

  it("without e-mail codes offers only the password path and resets by phone", async () => {
    const cloud = reset(false);
    renderPage();
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.change(screen.getByLabelText("邮箱"), { target: { value: "a@b.cn" } });
    fireEvent.click(await screen.findByRole("button", { name: "用密码登录" }));
    expect(screen.queryByRole("button", { name: "继续" })).toBeNull();
    fireEvent.click(await screen.findByRole("button", { name: "忘记密码" }));
    await screen.findByRole("heading", { name: "重设密码" });
    expect(screen.getByText("验证码发到你绑的手机号，填上再设一个新密码。")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "用邮箱找回" })).toBeNull();

    fireEvent.change(screen.getByLabelText("手机号"), { target: { value: "138 0013-8000" } });
    fireEvent.click(button("发验证码"));
    await screen.findByRole("button", { name: "60 秒" });
    expect(cloud.called("POST /auth/phone/code")[0].body).toEqual({ phone: "13800138000", purpose: "reset" });
    fireEvent.change(screen.getByLabelText("6 位验证码"), { target: { value: "246810" } });
    const password = screen.getByLabelText("新密码，至少 8 位");
    fireEvent.change(password, { target: { value: "1234567" } });
    expect(button("重设并登录").disabled).toBe(true);
    fireEvent.change(password, { target: { value: "12345678" } });
    expect(button("重设并登录").disabled).toBe(false);
    fireEvent.keyDown(password, { key: "Enter" });
    await waitFor(() => expect(cloud.called("POST /auth/reset")).toHaveLength(1));
    expect(cloud.called("POST /auth/reset")[0].body).toEqual({
      phone: "13800138000",
      code: "246810",
      password: "12345678",
    });
  });

  it("resets by e-mail, and switching to the phone clears the code, the countdown and the error", async () => {
    const cloud = reset(true);
    cloud.on("POST /auth/reset", () => json({ detail: "验证码不对" }, 400));
    renderPage();
    fireEvent.change(screen.getByLabelText("邮箱"), { target: { value: "a@b.cn" } });
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(screen.getByRole("button", { name: "继续" }));
    await screen.findByRole("heading", { name: "看一眼邮箱" });
    fireEvent.click(button("用密码登录"));
    fireEvent.click(button("忘记密码"));
    expect(screen.getByText("验证码发到你的邮箱，填上再设一个新密码。")).toBeTruthy();
    expect((screen.getByLabelText("邮箱") as HTMLInputElement).value).toBe("a@b.cn");
    fireEvent.click(button("发验证码"));
    await screen.findByRole("button", { name: "60 秒" });
    expect(cloud.called("POST /auth/email/code").at(-1)!.body).toEqual({ email: "a@b.cn", purpose: "reset" });
    fireEvent.change(screen.getByLabelText("6 位验证码"), { target: { value: "111111" } });
    fireEvent.change(screen.getByLabelText("新密码，至少 8 位"), { target: { value: "new-pass-1" } });
    fireEvent.click(button("重设并登录"));
    expect((await screen.findByRole("alert")).textContent).toBe("验证码不对");
    // A failure leaves the inputs as they were.
    expect((screen.getByLabelText("6 位验证码") as HTMLInputElement).value).toBe("111111");

    fireEvent.click(button("用手机号找回"));
    expect(screen.queryByRole("alert")).toBeNull();
    expect((screen.getByLabelText("6 位验证码") as HTMLInputElement).value).toBe("");
    expect(button("发验证码")).toBeTruthy();
    expect(screen.getByText("验证码发到你绑的手机号，填上再设一个新密码。")).toBeTruthy();
    fireEvent.click(button("用邮箱找回"));
    expect((screen.getByLabelText("邮箱") as HTMLInputElement).value).toBe("a@b.cn");
    fireEvent.click(screen.getByRole("button", { name: "← 换个方式" }));
    await screen.findByRole("heading", { name: "登录或注册" });
  });
});
