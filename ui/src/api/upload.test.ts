import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeCloud, type Answer } from "../testing/cloud";
import { ApiError } from "./errors";
import { missingPart, PART_BYTES, uploadFile } from "./upload";

afterEach(() => vi.unstubAllGlobals());

const fileOf = (size: number) => new File([new Uint8Array(size)], "大文件.bin");
function recordedWaits() {
  const sleeps: number[] = [];
  return { sleeps, sleep: (ms: number) => (sleeps.push(ms), Promise.resolve()) };
}
const noWait = recordedWaits();

describe("uploads", () => {
  it("sends up to 2 MiB in one request and one byte more in two parts", async () => {
    const cloud = fakeCloud({
      "POST /space/files": () => ({ json: { path: "大文件.bin" } }),
      "POST /space/files/parts": () => ({ json: {} }),
      "POST /space/files/assemble": () => ({ json: { path: "大文件.bin" } }),
    });
    await uploadFile(fileOf(PART_BYTES), "f1");
    expect(cloud.calls.map((c) => `${c.path}?${c.query}`)).toEqual(["/space/files?project=f1"]);
    expect(cloud.calls[0].body).toBeInstanceOf(FormData);

    cloud.calls.length = 0;
    await uploadFile(fileOf(PART_BYTES + 1), null);
    const parts = cloud.called("POST /space/files/parts");
    expect(parts.map((c) => c.query.get("index")).sort()).toEqual(["0", "1"]);
    expect(new Set(parts.map((c) => c.query.get("upload"))).size).toBe(1);
    expect(parts.map((c) => (c.body as Blob).size).sort((a, b) => a - b)).toEqual([1, PART_BYTES]);
    expect(parts[0].headers.get("content-type")).toBe("application/octet-stream");
    const assemble = cloud.called("POST /space/files/assemble")[0];
    expect(assemble.query.has("project")).toBe(false);
    expect(assemble.body).toEqual({ upload: parts[0].query.get("upload"), parts: 2, name: "大文件.bin" });
  });

  it("retries a part only for transient failures, waiting longer for 429", async () => {
    const answers: Answer[] = ["drop", { status: 429, json: {} }];
    fakeCloud({
      "POST /space/files/parts": () => answers.shift() ?? { json: {} },
      "POST /space/files/assemble": () => ({ json: { ok: true } }),
    });
    const timing = recordedWaits();
    await expect(uploadFile(fileOf(PART_BYTES + 1), "f", timing)).resolves.toEqual({ ok: true });
    expect(timing.sleeps).toEqual([1000, 5000]);

    const cloud = fakeCloud({ "POST /space/files/parts": () => ({ status: 503, json: {} }) });
    await expect(uploadFile(fileOf(PART_BYTES + 1), "f", recordedWaits())).rejects.toMatchObject({ status: 503 });
    // Both workers gave up after three tries each.
    expect(cloud.called("POST /space/files/parts")).toHaveLength(6);

    const refused = fakeCloud({ "POST /space/files/parts": () => ({ status: 400, json: { detail: "不收这个" } }) });
    await expect(uploadFile(fileOf(PART_BYTES + 1), "f", recordedWaits())).rejects.toMatchObject({
      message: "不收这个",
    });
    expect(refused.called("POST /space/files/parts")).toHaveLength(2);
  });

  it("sends again the part an assembly misses, once", async () => {
    let assembled = 0;
    const cloud = fakeCloud({
      "POST /space/files/parts": () => ({ json: {} }),
      "POST /space/files/assemble": () =>
        assembled++ === 0 ? { status: 409, json: { detail: "少了第 2 块，再传一次" } } : { json: { ok: 1 } },
    });
    await expect(uploadFile(fileOf(2 * PART_BYTES + 5), "f", noWait)).resolves.toEqual({ ok: 1 });
    expect(cloud.called("POST /space/files/parts").map((c) => c.query.get("index"))).toEqual(["0", "1", "2", "1"]);

    assembled = 0;
    cloud.on("POST /space/files/assemble", () => ({ status: 409, json: { detail: "文件名冲突" } }));
    await expect(uploadFile(fileOf(PART_BYTES + 5), "f", noWait)).rejects.toMatchObject({
      status: 409,
      message: "文件名冲突",
    });
  });

  it("reads the missing part from the detail, else from the message", () => {
    expect(missingPart(new ApiError(409, "x", { detail: "第 3 块没收到" }), 3)).toBe(2);
    expect(missingPart(new ApiError(409, "第 1 块没收到", { detail: [] }), 3)).toBe(0);
    expect(missingPart(new ApiError(409, "第 4 块没收到"), 3)).toBeUndefined();
    expect(missingPart(new ApiError(500, "第 1 块没收到"), 3)).toBeUndefined();
  });
});
