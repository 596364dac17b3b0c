// @vitest-environment node
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { licenseName, packageDirOf, repositoryUrl, webComponents } from "./web.ts";

describe("packageDirOf", () => {
  it.each([
    ["/p/node_modules/react/index.js", "/p/node_modules/react"],
    ["/p/node_modules/@tanstack/query-core/build/modern/index.js", "/p/node_modules/@tanstack/query-core"],
    ["/p/node_modules/a/node_modules/b/lib/x.js", "/p/node_modules/a/node_modules/b"],
    ["\0/p/node_modules/katex/dist/katex.css?inline", "/p/node_modules/katex"],
    ["C:\\p\\node_modules\\react\\index.js", "C:/p/node_modules/react"],
    ["/p/src/main.tsx", null],
    ["/p/node_modules/@scope/", null],
  ])("%j -> %j", (id, dir) => {
    expect(packageDirOf(id)).toBe(dir);
  });
});

describe("repositoryUrl", () => {
  it.each([
    [{ type: "git", url: "git+https://github.com/TanStack/query.git" }, "https://github.com/TanStack/query"],
    ["https://github.com/lucide-icons/lucide", "https://github.com/lucide-icons/lucide"],
    ["git://github.com/o/r.git", "https://github.com/o/r"],
    ["git@github.com:o/r.git", "https://github.com/o/r"],
    ["git+ssh://git@github.com/o/r.git", "https://github.com/o/r"],
    ["github:o/r", "https://github.com/o/r"],
    ["gitlab:o/r", "https://gitlab.com/o/r"],
    ["o/r", "https://github.com/o/r"],
    [undefined, ""],
    [{ type: "git" }, ""],
  ])("%j -> %j", (repository, url) => {
    expect(repositoryUrl(repository)).toBe(url);
  });
});

describe("licenseName", () => {
  it.each([
    [{ license: "MIT" }, "MIT"],
    [{ license: "(MIT OR Apache-2.0)" }, "(MIT OR Apache-2.0)"],
    [{ license: { type: "BSD-3-Clause" } }, "BSD-3-Clause"],
    [{ licenses: [{ type: "MIT" }, "Apache-2.0"] }, "MIT OR Apache-2.0"],
    [{}, ""],
  ])("%j -> %j", (pkg, name) => {
    expect(licenseName(pkg)).toBe(name);
  });
});

describe("webComponents", () => {
  const root = mkdtempSync(join(tmpdir(), "tovix-licenses-"));
  afterAll(() => rmSync(root, { recursive: true, force: true }));
  const put = (path: string, text: string) => {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  };
  put(
    "node_modules/@s/a/package.json",
    JSON.stringify({ name: "@s/a", version: "1.2.3", license: "MIT", repository: "github:s/a" }),
  );
  put("node_modules/@s/a/LICENSE", "a licence");
  put("node_modules/@s/a/src/LICENSE.js", "not a licence file");
  put(
    "node_modules/dual/package.json",
    JSON.stringify({ name: "dual", version: "2.0.0", license: "MIT OR Apache-2.0", homepage: "https://dual.example" }),
  );
  put("node_modules/dual/LICENSE-MIT", "mit part");
  put("node_modules/dual/LICENCE-APACHE.txt", "apache part");
  put("node_modules/bare/package.json", JSON.stringify({ name: "bare", version: "0.1.0" }));
  put("node_modules/tool/package.json", JSON.stringify({ name: "tool", version: "8.0.0", license: "MIT" }));
  put("node_modules/tool/COPYING", "tool licence");

  it("lists each package of the bundled modules once, with its licence files, and the tools' virtual modules", () => {
    const ids = [
      join(root, "src/main.tsx"),
      join(root, "node_modules/@s/a/dist/one.js"),
      join(root, "node_modules/@s/a/dist/two.js"),
      join(root, "node_modules/dual/index.js"),
      join(root, "node_modules/bare/index.js"),
      "\0tool/helper.js",
      "\0missing/helper.js",
    ];
    expect(webComponents(ids, join(root, "src"))).toEqual([
      { name: "@s/a", version: "1.2.3", license: "MIT", source: "https://github.com/s/a", text: "a licence" },
      { name: "bare", version: "0.1.0", license: "", source: "", text: null },
      {
        name: "dual",
        version: "2.0.0",
        license: "MIT OR Apache-2.0",
        source: "https://dual.example",
        text: "apache part\n\nmit part",
      },
      { name: "tool", version: "8.0.0", license: "MIT", source: "", text: "tool licence" },
    ]);
  });
});
