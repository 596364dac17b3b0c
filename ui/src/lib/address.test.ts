import { describe, expect, it } from "vitest";
import { isLoopbackHost, webAddress } from "./address";

const search = (q: string) => `https://www.baidu.com/s?wd=${encodeURIComponent(q)}`;

describe("address bar", () => {
  it.each([
    ["", null],
    ["   ", null],
    ["https://example.com/a?b=1", "https://example.com/a?b=1"],
    ["  HTTP://Example.com ", "HTTP://Example.com"],
    ["http://", null],
    ["https://exa mple.com", null],
    ["localhost:3000", "http://localhost:3000"],
    ["localhost", "http://localhost"],
    ["app.localhost:8080/x", "http://app.localhost:8080/x"],
    ["127.0.0.1:5173", "http://127.0.0.1:5173"],
    ["127.1.2.3", "http://127.1.2.3"],
    ["[::1]:8080", search("[::1]:8080")],
    ["[::1]:8080/a.html", "http://[::1]:8080/a.html"],
    ["example.com", "https://example.com"],
    ["docs.python.org/3/", "https://docs.python.org/3/"],
    ["128.0.0.1", "https://128.0.0.1"],
    ["localhost.example.com", "https://localhost.example.com"],
    ["two words", search("two words")],
    ["天气 怎么样", search("天气 怎么样")],
    ["今天天气", search("今天天气")],
    ["a&b=c", search("a&b=c")],
    ["1.5", "https://1.5"],
  ])("%j → %s", (typed, want) => expect(webAddress(typed)).toBe(want));

  it.each([
    ["LOCALHOST", true],
    ["localhost.", true],
    ["x.localhost", true],
    ["[::1]", true],
    ["127.255.255.255", true],
    ["127.256.0.1", false],
    ["0127.0.0.1", false],
    ["127.0.0", false],
    ["10.0.0.1", false],
    ["mylocalhost", false],
  ])("loopback %s: %s", (host, yes) => expect(isLoopbackHost(host)).toBe(yes));
});
