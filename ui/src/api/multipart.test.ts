// @vitest-environment node
// The form body the page builds from its parts inside the program is the one
// the platform's own encoder (Node's fetch here) makes of the same form.
import { describe, expect, it } from "vitest";
import { multipartBody } from "./http";

async function platformBody(form: FormData): Promise<{ boundary: string; text: string }> {
  const res = new Response(form);
  const type = res.headers.get("content-type") ?? "";
  return { boundary: type.slice(type.indexOf("boundary=") + "boundary=".length), text: await res.text() };
}

describe("multipartBody", () => {
  const forms: [string, () => FormData][] = [
    ["no entries", () => new FormData()],
    [
      "text and files",
      () => {
        const f = new FormData();
        f.append("path", "inbox/图.png");
        f.append("file", new File(["png"], "图.png", { type: "image/png" }));
        f.append("file", new File([new Uint8Array([0, 255, 13, 10])], "raw.bin"));
        f.append("blob", new Blob(["b"]));
        return f;
      },
    ],
    [
      "line breaks and quotes",
      () => {
        const f = new FormData();
        f.append('a"b\r\nc', "one\ntwo\rthree\r\nfour");
        f.append("file", new File(["x"], 'q"u\no\rte.txt', { type: "text/plain" }));
        return f;
      },
    ],
  ];
  it.each(forms)("encodes %s as the platform does", async (_, make) => {
    const { boundary, text } = await platformBody(make());
    expect(boundary).not.toBe("");
    expect(await multipartBody(make(), boundary).text()).toBe(text);
  });

  it("keeps a file's bytes as they are", async () => {
    const form = new FormData();
    form.append("file", new File([new Uint8Array([0, 128, 255])], "b.bin"));
    const bytes = new Uint8Array(await multipartBody(form, "B").arrayBuffer());
    const head = new TextEncoder().encode(
      '--B\r\nContent-Disposition: form-data; name="file"; filename="b.bin"\r\n' +
        "Content-Type: application/octet-stream\r\n\r\n",
    );
    expect([...bytes.slice(head.length, head.length + 3)]).toEqual([0, 128, 255]);
  });
});
