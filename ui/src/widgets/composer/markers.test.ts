import { describe, expect, it } from "vitest";
import {
  cutOut,
  joinMarkers,
  MAX_FILE_BYTES,
  pastedName,
  pasteAttaches,
  refuseFiles,
  safeName,
  screenName,
  splitMarkers,
  tooLongMessage,
  uniqueName,
  type Marker,
} from "./markers";

const img = (name: string): Marker => ({ kind: "图片", path: `inbox/${name}` });
const doc = (name: string): Marker => ({ kind: "文件", path: `inbox/${name}` });

describe("attachment markers", () => {
  it.each<[string, string, string, Marker[]]>([
    ["no marker", "你好\n明天见", "你好\n明天见", []],
    ["a marker line after the body", "看这张\n〔图片：inbox/a.png〕", "看这张", [img("a.png")]],
    ["only markers", "〔文件：inbox/报告.pdf〕\n〔图片：inbox/b.jpg〕", "", [doc("报告.pdf"), img("b.jpg")]],
    ["a marker inside a line keeps the rest", "先看〔图片：inbox/a.png〕这个", "先看这个", [img("a.png")]],
    ["two markers on one line", "〔图片：inbox/a.png〕〔文件：inbox/b.txt〕", "", [img("a.png"), doc("b.txt")]],
    ["not under inbox/: left in the text", "〔图片：other/a.png〕", "〔图片：other/a.png〕", []],
    ["a marker cut by a line break is no marker", "〔图片：inbox/a\n.png〕", "〔图片：inbox/a\n.png〕", []],
    ["an empty line of the body stays", "一\n\n二\n〔文件：inbox/x〕", "一\n\n二", [doc("x")]],
  ])("%s", (_, text, body, markers) => {
    expect(splitMarkers(text)).toEqual({ body, markers });
  });

  it.each<[string, string, Marker[], string]>([
    ["body and markers", "看", [img("a.png"), doc("b")], "看\n〔图片：inbox/a.png〕\n〔文件：inbox/b〕"],
    ["no body: no leading line break", "", [doc("b")], "〔文件：inbox/b〕"],
    ["no markers: the body alone", "看\n", [], "看\n"],
  ])("writes %s", (_, body, markers, text) => {
    expect(joinMarkers(body, markers)).toBe(text);
    if (markers.length) expect(splitMarkers(text)).toEqual({ body, markers });
  });

  // A name holding "〕" or a line break would end its marker early and lose the file.
  it.each([
    ["a〕b.png", "a_b.png"],
    ["两行\n名字.txt", "两行_名字.txt"],
    ["crlf\r\n.txt", "crlf__.txt"],
    ["普通.pdf", "普通.pdf"],
  ])("holds %j as %j, and its marker comes back whole", (name, held) => {
    expect(safeName(name)).toBe(held);
    const text = joinMarkers("附上", [doc(safeName(name))]);
    expect(splitMarkers(text)).toEqual({ body: "附上", markers: [doc(held)] });
  });
});

describe("names", () => {
  it.each<[string, string[], string]>([
    ["a.png", [], "a.png"],
    ["a.png", ["a.png"], "a (2).png"],
    ["a.png", ["a.png", "a (2).png"], "a (3).png"],
    ["报告.tar.gz", ["报告.tar.gz"], "报告.tar (2).gz"],
    ["README", ["README"], "README (2)"],
    [".env", [".env"], ".env (2)"],
  ])("%s among %j → %s", (name, taken, out) => expect(uniqueName(name, new Set(taken))).toBe(out));

  it("dates pasted texts and screen grabs", () => {
    const d = new Date(2026, 2, 5, 7, 8, 9);
    expect(pastedName(d)).toBe("粘贴的文字-0305-070809.txt");
    expect(screenName(new Date("2026-03-05T07:08:09.123Z"))).toBe("screen-2026-03-05T07-08-09.jpg");
  });
});

describe("files refused", () => {
  const sized = (name: string, size: number, type = "") =>
    Object.defineProperty(new File([], name, { type }), "size", { value: size });

  it("attaches the image, names the folder and the file over 100 MB", () => {
    const image = sized("猫.png", 2000, "image/png");
    const folder = sized("照片", 0);
    const big = sized("录像.mp4", 120 * 1024 * 1024, "video/mp4");
    const marked = sized("资料.d", 4096);
    const edge = sized("刚好.bin", MAX_FILE_BYTES);
    const out = refuseFiles([folder, big, image, marked, edge], new Set([marked]));
    expect(out.files).toEqual([image, edge]);
    expect(out.notes).toEqual([
      "「照片」是文件夹，放不了，先压缩成一个文件",
      "录像.mp4 超过 100 MB，传不了",
      "「资料.d」是文件夹，放不了，先压缩成一个文件",
    ]);
  });

  it("an empty file with a name that has a dot is a file", () => {
    expect(refuseFiles([sized("空.txt", 0)]).files).toHaveLength(1);
  });
});

describe("too long", () => {
  it.each<[string, string, string | null, string]>([
    ["plain", "字".repeat(9000), null, "太长了：9,000 字，一次最多 8,000 字"],
    // "> 引用" plus the empty line: 4 + 2 code points.
    ["with a quote", "字".repeat(7990), "引用", "太长了：加上引用 7,996 字，一次最多 8,000 字"],
    ["emoji count once", "😀".repeat(8001), null, "太长了：8,001 字，一次最多 8,000 字"],
  ])("%s", (_, body, quote, message) => expect(tooLongMessage(body, quote)).toBe(message));

  const long = "长".repeat(100);
  it.each<[string, string, string, string]>([
    ["verbatim", `前面${long}后面`, long, "前面后面"],
    [
      "typed into the middle: common start and end cover it",
      `${long.slice(0, 60)}插一句${long.slice(60)}`,
      long,
      "插一句",
    ],
    [
      "common parts under half: left alone",
      `${long.slice(0, 30)}完全不同的内容`,
      long,
      `${long.slice(0, 30)}完全不同的内容`,
    ],
    ["emoji kept whole", `😀${long}`, long, "😀"],
  ])("cuts out %s", (_, body, text, out) => expect(cutOut(body, text)).toBe(out));
});

describe("paste", () => {
  it.each([
    ["", true],
    ["  ", true],
    ["https://example.com/a?b=1", true],
    ["https://example.com 看这个", false],
    ["一段话", false],
  ])("text %j attaches the files: %s", (text, yes) => expect(pasteAttaches(text)).toBe(yes));
});
