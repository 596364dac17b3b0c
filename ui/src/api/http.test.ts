import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeCloud, type Answer } from "../testing/cloud";

// Fresh modules per test: the offline flag, session generation and caches start anew.
async function load() {
  delete window.__TOVIX_INTERNALS__;
  vi.resetModules();
  const api = await import("./index");
  return { api };
}

beforeEach(() => {
  localStorage.clear();
  window.location.hash = "";
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__TOVIX_INTERNALS__;
});

const long = "字".repeat(12_344) + "😀";

describe("error replies and transport failures", () => {
  const cases: [string, Answer, number, string, boolean][] = [
    ["dropped connection", "drop", 0, "网络断了，好了会自己接上", true],
    [
      "502 from a slow cloud",
      { status: 502, json: { detail: "服务器太久没回" } },
      502,
      "服务器太久没回，过会儿再试",
      false,
    ],
    ["502 otherwise", { status: 502, json: { detail: "Bad Gateway" } }, 502, "网络断了，好了会自己接上", true],
    [
      "503 that is no JSON",
      { status: 503, text: "<html>Service Unavailable</html>" },
      503,
      "网络断了，好了会自己接上",
      true,
    ],
    ["504 without a body", { status: 504 }, 504, "网络断了，好了会自己接上", true],
    ["500 without detail", { status: 500, json: {} }, 500, "服务器出了点问题，过一会儿再试", false],
    ["500 that is no JSON", { status: 500, text: "oops" }, 500, "服务器出了点问题，过一会儿再试", false],
    [
      "500 with the framework's detail",
      { status: 500, json: { detail: "Internal Server Error" } },
      500,
      "服务器出了点问题，过一会儿再试",
      false,
    ],
    ["404 Not Found", { status: 404, json: { detail: "Not Found" } }, 404, "没找到", false],
    ["405", { status: 405, json: { detail: "Method Not Allowed" } }, 405, "没办成，再试一次", false],
    ["400 without detail", { status: 400, json: {} }, 400, "没办成，再试一次", false],
    ["400 whose body is a JSON list", { status: 400, json: ["x"] }, 400, "没办成，再试一次", false],
    ["409 with the cloud's own text", { status: 409, json: { detail: "名字已经有了" } }, 409, "名字已经有了", false],
    [
      "422 too long, counted in code points and grouped",
      {
        status: 422,
        json: { detail: [{ type: "string_too_long", loc: ["body", "text"], input: long, ctx: { max_length: 8000 } }] },
      },
      422,
      "这句太长了（12,345 字，最多 8,000 字）",
      false,
    ],
    [
      "422 naming the fields",
      {
        status: 422,
        json: {
          detail: [
            { type: "missing", loc: ["body", "schedule", 0, "when"] },
            { type: "x", loc: ["body", "y"] },
          ],
        },
      },
      422,
      "填的内容不对（schedule.when），改一下再试",
      false,
    ],
    [
      "422 naming only the body",
      { status: 422, json: { detail: [{ type: "missing", loc: ["body"] }] } },
      422,
      "填的内容不对，改一下再试",
      false,
    ],
  ];

  it.each(cases)("%s", async (_name, answer, status, message, offline) => {
    const { api } = await load();
    const cloud = fakeCloud({ "GET /ok": () => ({ json: {} }), "GET /x": () => answer });
    await api.requestJson("/ok");
    const err = await api.requestJson("/x").catch((e: unknown) => e);
    expect(err).toBeInstanceOf(api.ApiError);
    expect(err).toMatchObject({ status, message });
    expect((err as InstanceType<typeof api.ApiError>).body).toBeTypeOf("object");
    expect(api.isOffline()).toBe(offline);
    // Any answered request clears the flag again.
    await api.requestJson("/ok");
    expect(api.isOffline()).toBe(false);
    expect(cloud.calls.length).toBe(3);
  });

  it("gives the message rule's fallbacks when called directly", async () => {
    const { api } = await load();
    expect(api.errorText(418, undefined)).toBe("没办成（418），再试一次");
    expect(api.errorText(503, "")).toBe("服务器出了点问题，过一会儿再试");
    expect(api.errorText(400, [], "没办成，再试一次")).toBe("没办成，再试一次");
    expect(
      api.errorText(422, [{ type: "string_too_long", input: 5, ctx: { max_length: 3 }, loc: ["body", "n"] }]),
    ).toBe("填的内容不对（n），改一下再试");
  });

  it("reads JSON answers, 204 as undefined, and a success that is no JSON as a server fault", async () => {
    const { api } = await load();
    fakeCloud({
      "GET /a": () => ({ json: { items: [1] } }),
      "POST /b": () => ({ status: 204 }),
      "GET /c": () => ({ text: "<html>" }),
    });
    await expect(api.requestJson("/a")).resolves.toEqual({ items: [1] });
    await expect(api.requestJson("/b", api.postJson({}))).resolves.toBeUndefined();
    await expect(api.requestJson("/c")).rejects.toMatchObject({
      status: 200,
      message: "服务器出了点问题，过一会儿再试",
    });
  });

  it("sends the client header and a JSON type for bodies other than forms; the caller's headers win", async () => {
    const { api } = await load();
    const cloud = fakeCloud({
      "POST /j": () => ({ json: {} }),
      "POST /f": () => ({ json: {} }),
      "POST /o": () => ({ json: {} }),
    });
    await api.requestJson("/j", api.postJson({ a: 1 }));
    await api.requestJson("/f", { method: "POST", body: new FormData() });
    await api.requestJson("/o", { method: "POST", body: "x", headers: { "Content-Type": "application/octet-stream" } });
    const [j, f, o] = cloud.calls;
    expect(j.headers.get("x-tovix-client")).toBe(`linux/${__TOVIX_VERSION__}+dev`);
    expect(j.headers.get("content-type")).toBe("application/json");
    expect(j.body).toEqual({ a: 1 });
    expect(f.headers.get("content-type")).toBeNull();
    expect(o.headers.get("content-type")).toBe("application/octet-stream");
  });

  it("does not count a read the page cancelled as a network failure", async () => {
    const { api } = await load();
    fakeCloud({ "GET /x": () => ({ json: {} }) });
    const ctl = new AbortController();
    ctl.abort();
    await expect(api.request("/x", { signal: ctl.signal })).rejects.not.toBeInstanceOf(api.ApiError);
    expect(api.isOffline()).toBe(false);
  });
});
