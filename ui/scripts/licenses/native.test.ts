// @vitest-environment node
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { nativeComponents, parseCopyright, parseNativeList } from "./native.ts";

const DEP5 = `Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: demo
Source:
 https://example.org/demo/releases
 (repacked)

Files: debian/*
Copyright: 2020 Packager
License: GPL-2+

Files: src/* *
Copyright: 2019 Author
License: MIT or Apache-2.0
 The full text follows.

License: GPL-2+
 See /usr/share/common-licenses/GPL-2.
`;

describe("parseCopyright", () => {
  it.each([
    [
      "the whole package's licence and the header's source",
      DEP5,
      { license: "MIT or Apache-2.0", source: "https://example.org/demo/releases" },
    ],
    [
      "the first licence when no paragraph covers every file",
      "Format: x\nSource: git://no.web/page\n\nFiles: a.c\nLicense: Zlib\n",
      { license: "Zlib", source: "" },
    ],
    [
      "nothing from a free-form file",
      "This is the Debian package of demo.\nLicense: MIT\n",
      { license: "", source: "" },
    ],
  ])("%s", (_what, text, expected) => {
    expect(parseCopyright(text)).toEqual(expected);
  });
});

describe("parseNativeList", () => {
  it("reads a name and an optional licence a line, without comments and blank lines", () => {
    expect(
      parseNativeList(
        "# header\nlibfoo1\r\n\n  libc6   LGPL-2.1+  # free-form copyright\nlibbar2 GPL-3+ with GCC Runtime Library Exception\n",
      ),
    ).toEqual([
      { name: "libfoo1", license: "" },
      { name: "libc6", license: "LGPL-2.1+" },
      { name: "libbar2", license: "GPL-3+ with GCC Runtime Library Exception" },
    ]);
  });
});

describe("nativeComponents", () => {
  const root = mkdtempSync(join(tmpdir(), "tovix-dpkg-"));
  afterAll(() => rmSync(root, { recursive: true, force: true }));
  const docRoot = join(root, "doc");
  // A stand-in for dpkg-query that knows three packages, one only as left-over
  // configuration, and logs its arguments.
  const dpkgQuery = join(root, "dpkg-query");
  writeFileSync(
    dpkgQuery,
    `#!/bin/sh
printf "%s\\n" "$*" > ${root}/args
shift 2
for p in "$@"; do
  case "$p" in
    libdemo1) printf 'libdemo1\\tinstalled\\t1.0-1\\thttps://demo.example\\n' ;;
    libplain0) printf 'libplain0\\tinstalled\\t2:3.4-5\\thttps://plain.example\\n' ;;
    libgone2) printf 'libgone2\\tconfig-files\\t9-9\\t\\n' ;;
    *) echo "dpkg-query: no packages found matching $p" >&2; exit 1 ;;
  esac
done
`,
  );
  chmodSync(dpkgQuery, 0o755);
  mkdirSync(join(docRoot, "libdemo1"), { recursive: true });
  writeFileSync(join(docRoot, "libdemo1", "copyright"), DEP5);

  it("takes the version from dpkg, the licence and source from the copyright file or the list and homepage", () => {
    const got = nativeComponents(
      [
        { name: "libdemo1", license: "ignored" },
        { name: "libplain0", license: "BSD-3-Clause" },
      ],
      { dpkgQuery, docRoot },
    );
    expect(got).toEqual([
      {
        name: "libdemo1",
        version: "1.0-1",
        license: "MIT or Apache-2.0",
        source: "https://example.org/demo/releases",
        text: DEP5,
      },
      // No copyright file: kept, without a text, for the closing group.
      { name: "libplain0", version: "2:3.4-5", license: "BSD-3-Clause", source: "https://plain.example", text: null },
    ]);
    expect(readFileSync(join(root, "args"), "utf8")).toBe(
      "-W -f=${Package}\\t${db:Status-Status}\\t${Version}\\t${Homepage}\\n libdemo1 libplain0\n",
    );
  });

  it.each([
    [
      "dpkg-query is missing",
      { dpkgQuery: join(root, "no-such-dpkg-query") },
      [{ name: "libdemo1", license: "" }],
      /cannot run .*no-such-dpkg-query.*Debian's package database/,
    ],
    [
      "a package is unknown",
      { dpkgQuery },
      [{ name: "libnope9", license: "" }],
      /dpkg-query -W failed: dpkg-query: no packages found matching libnope9/,
    ],
    [
      "a package is not installed",
      { dpkgQuery },
      [{ name: "libgone2", license: "" }],
      /the Debian package libgone2 is not installed/,
    ],
  ])("fails the build when %s", (_what, options, entries, message) => {
    expect(() => nativeComponents(entries, { docRoot, ...options })).toThrow(message);
  });
});
