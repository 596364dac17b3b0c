import { describe, expect, it } from "vitest";
import { ApiError } from "./errors";
import { createErrorReporter, cutUtf8, redact, signatureOf } from "./reports";

describe("page error reports", () => {
  it.each([
    ["https://x.test/a/b?token=1#frag and more", "https://x.test/a/b?… and more"],
    ["tovix://localhost/api?x=1", "tovix://localhost/api?…"],
    ["auth: Bearer abc.def-ghi next", "auth: Bearer … next"],
    [`key ${"a".repeat(31)} ${"Z9_-+=".repeat(6)}`, `key ${"a".repeat(31)} …`],
    ["C:\\Users\\ada\\app.js and C:/Users/bob/x", "~\\… and ~/…"],
    ["/home/ada/src and /Users/bob/src/a.ts:3", "~/… and ~/src/…:3"],
    ["cwd /home/ada, then /home/ada/税务/2026年报.pdf", "cwd ~, then ~/税务/…"],
    [
      "https://bob:hunter2@mail.example.com/box and zhang.san+tag@example.com.cn",
      "https://…@mail.example.com/box and …@…",
    ],
    [
      'password=hunter2 user=bob {"api_key": "sk 12\\"ab"} sms_code=4321&code=1',
      'password=… user=bob {"api_key": …} sms_code=…&code=1',
    ],
    ["call +86 138 0013 8000, (555) 123-4567 or 138-0013-8000", "call …, … or …"],
    ["code 482913 id 110105199001011234", "code … id …"],
    [
      "v1.2.3 at 192.168.1.10:8080 on 2027-01-01 line 12345 (exit code: 1)",
      "v1.2.3 at 192.168.1.10:8080 on 2027-01-01 line 12345 (exit code: 1)",
    ],
  ])("redacts %j", (text, out) => {
    expect(redact(text)).toBe(out);
  });

  it("cuts UTF-8 text by bytes without splitting a character", () => {
    expect(cutUtf8("ab字", 4)).toBe("ab");
    expect(cutUtf8("ab字", 5)).toBe("ab字");
    expect(cutUtf8("😀", 3)).toBe("");
  });

  it("builds the signature from name, redacted message and place", () => {
    const e = new TypeError(`bad at https://a.test/?q=${"x".repeat(300)}`);
    const sig = signatureOf(e, "index-abc.js:12");
    expect(sig).toBe("TypeError: bad at https://a.test/?… @ index-abc.js:12");
    expect(signatureOf(new Error("m ".repeat(200)), "p".repeat(200)).length).toBe(300);
  });

  it("sends each signature once, at most five, never for cloud answers, and with the stack from its first frame", async () => {
    const sent: { signature: string; detail: string; kind: string }[] = [];
    const report = createErrorReporter(async (body) => {
      sent.push(body as never);
    });
    report(new ApiError(500, "服务器出了点问题"));
    const e = new Error("boom");
    e.stack = "Error: boom\n    at f (/home/ada/app.js:1:2)\n    at g";
    report(e, "app.js:1");
    report(e, "app.js:1");
    for (let i = 2; i <= 6; i++) report(`reason ${i}`);
    expect(sent.map((s) => s.signature)).toEqual([
      "Error: boom @ app.js:1",
      "Error: reason 2",
      "Error: reason 3",
      "Error: reason 4",
      "Error: reason 5",
    ]);
    expect(sent[0]).toEqual({
      kind: "js",
      signature: "Error: boom @ app.js:1",
      detail: "    at f (~/…:1:2)\n    at g",
    });
    expect(sent[1].detail).toBe("");
  });
});
