import { describe, expect, it } from "vitest";
import { ApiError } from "../api/errors";
import { rootView, signInError, type GateInput, type ReadState } from "./gate";

const read = <T>(s: Partial<ReadState<T>> = {}): ReadState<T> => ({
  pending: false,
  data: undefined,
  error: null,
  ...s,
});
const account = { email: "test@tovix.test", needsPhone: false };
const agreed = { version: "1", agreed: true, vendors: [] };

function input(over: Partial<GateInput> = {}): GateInput {
  return { me: read({ data: account }), answered: true, signingUp: false, consent: read({ data: agreed }), ...over };
}

describe("root gate", () => {
  const cases: [string, Partial<GateInput>, string][] = [
    ["first read still on its way", { me: read({ pending: true }), answered: false }, "waiting"],
    [
      "a refetch after an answer keeps the screen",
      { me: read({ pending: true, data: account }), answered: true },
      "desk",
    ],
    [
      "401 goes to the sign-in page, not to the unreachable frame",
      { me: read({ error: new ApiError(401, "Not authenticated") }) },
      "signin",
    ],
    ["a 500 without account data", { me: read({ error: new ApiError(500, "服务器出了点问题") }) }, "unreachable"],
    ["a transport failure without account data", { me: read({ error: new ApiError(0, "网络断了") }) }, "unreachable"],
    [
      "a failed refetch keeps the account it had",
      { me: read({ error: new ApiError(0, "网络断了"), data: account }) },
      "desk",
    ],
    ["signed out (account reset to null)", { me: read({ data: null }) }, "signin"],
    ["a sign-up still running", { signingUp: true }, "signin"],
    ["an account that needs a phone", { me: read({ data: { ...account, needsPhone: true } }) }, "signin"],
    ["consent still on its way", { consent: read({ pending: true }) }, "consent-waiting"],
    ["consent failed with no data", { consent: read({ error: new ApiError(500, "x") }) }, "consent-failed"],
    ["consent not given", { consent: read({ data: { ...agreed, agreed: false } }) }, "consent"],
    ["nothing to consent to (404 gives null)", { consent: read({ data: null }) }, "desk"],
    ["consent given", {}, "desk"],
  ];
  it.each(cases)("%s", (_name, over, view) => {
    expect(rootView(input(over))).toBe(view);
  });
});

describe("sign-in error texts", () => {
  it("shows the service's message, a text as it is, else the unreachable line", () => {
    expect(signInError(new ApiError(400, "验证码不对"))).toBe("验证码不对");
    expect(signInError("自己的话")).toBe("自己的话");
    expect(signInError(new ApiError(0, "网络断了，好了会自己接上"))).toBe("连不上服务器，网络好了再试");
    expect(signInError(new TypeError("x"))).toBe("连不上服务器，网络好了再试");
  });
});
