import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ICONS, Icon } from "./Icon";
import { placeMenu } from "./Menu";
import { TextField, Segmented, Switch } from "./fields";
import { avatarLetter, nameColourIndex } from "./identity";
import { fadeOf } from "./scrollFade";
import { SkeletonRows } from "./Skeleton";

afterEach(cleanup);

describe("icons", () => {
  it("names 92 symbols, and an unknown name draws the ellipsis", () => {
    expect(Object.keys(ICONS)).toHaveLength(92);
    const { container } = render(
      <>
        <Icon name="ellipsis" />
        <Icon name="no.such.thing" />
        <Icon name="toString" />
      </>,
    );
    const [a, b, c] = Array.from(container.querySelectorAll("svg"));
    expect(b.innerHTML).toBe(a.innerHTML);
    expect(c.innerHTML).toBe(a.innerHTML);
    expect(a.getAttribute("aria-hidden")).toBe("true");
  });
});

describe("menu placement", () => {
  const win = { width: 1000, height: 800 };
  const menu = { width: 200, height: 300 };
  it.each([
    [
      "below the anchor, aligned to its start",
      { left: 100, top: 100, right: 180, bottom: 124 },
      {},
      { left: 100, top: 128 },
    ],
    [
      "aligned to its end",
      { left: 300, top: 100, right: 380, bottom: 124 },
      { align: "end" as const },
      { left: 180, top: 128 },
    ],
    ["above when asked", { left: 100, top: 500, right: 180, bottom: 524 }, { above: true }, { left: 100, top: 196 }],
    [
      "near the bottom edge it opens upward",
      { left: 100, top: 600, right: 180, bottom: 624 },
      {},
      { left: 100, top: 296 },
    ],
    [
      "near the right edge it is pushed in 8 px",
      { left: 900, top: 100, right: 980, bottom: 124 },
      {},
      { left: 792, top: 128 },
    ],
    [
      "near the left edge it keeps 8 px",
      { left: 2, top: 100, right: 40, bottom: 124 },
      { align: "end" as const },
      { left: 8, top: 128 },
    ],
    [
      "never above the top margin",
      { left: 100, top: 50, right: 180, bottom: 74 },
      { above: true },
      { left: 100, top: 8 },
    ],
  ])("%s", (_name, anchor, opts, want) => expect(placeMenu(anchor, menu, win, opts)).toEqual(want));
});

describe("fields", () => {
  it("Enter submits, but not while an input method is composing", () => {
    const submit = vi.fn();
    render(<TextField value="" onChange={() => {}} onSubmit={submit} label="名字" />);
    const field = screen.getByLabelText("名字");
    fireEvent.keyDown(field, { key: "Enter", isComposing: true });
    fireEvent.keyDown(field, { key: "Enter", keyCode: 229 });
    expect(submit).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: "Enter" });
    expect(submit).toHaveBeenCalledOnce();
    expect(field.getAttribute("spellcheck")).toBe("false");
  });

  it("a multi-line box keeps Shift+Enter for a new line", () => {
    const submit = vi.fn();
    render(<TextField value="" onChange={() => {}} onSubmit={submit} lines={3} label="多行" />);
    fireEvent.keyDown(screen.getByLabelText("多行"), { key: "Enter", shiftKey: true });
    expect(submit).not.toHaveBeenCalled();
  });

  it("segmented control and switch carry their roles and report changes", () => {
    const pick = vi.fn();
    const flip = vi.fn();
    render(
      <>
        <Segmented
          label="范围"
          items={[
            ["a", "今天"],
            ["b", "这周"],
          ]}
          value="a"
          onChange={pick}
        />
        <Switch on={false} onChange={flip} label="朗读" />
      </>,
    );
    expect(screen.getByRole("tab", { name: "今天" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.click(screen.getByRole("tab", { name: "这周" }));
    expect(pick).toHaveBeenCalledWith("b");
    fireEvent.click(screen.getByRole("switch", { name: "朗读" }));
    expect(flip).toHaveBeenCalledWith(true);
  });
});

describe("identity and small rules", () => {
  it.each([
    ["", 0],
    ["a", 97 % 6],
    ["ab", (97 * 31 + 98) % 6],
    ["小明", null],
  ])("name colour of %j", (name, want) => {
    // The hash runs over UTF-8 bytes modulo 2^32.
    let h = 0;
    for (const b of new TextEncoder().encode(name)) h = (h * 31 + b) % 2 ** 32;
    expect(nameColourIndex(name)).toBe(want ?? h % 6);
  });

  it("long names wrap the hash at 32 bits", () => {
    const name = "一个很长的名字".repeat(20);
    let h = 0n;
    for (const b of new TextEncoder().encode(name)) h = (h * 31n + BigInt(b)) % 2n ** 32n;
    expect(nameColourIndex(name)).toBe(Number(h % 6n));
  });

  it("avatar letters and fades", () => {
    expect([avatarLetter("alice"), avatarLetter(""), avatarLetter("  "), avatarLetter("😀x")]).toEqual([
      "A",
      "?",
      "?",
      "😀",
    ]);
    expect([fadeOf(0), fadeOf(24), fadeOf(48), fadeOf(500), fadeOf(-5), fadeOf(24, 10)]).toEqual([0, 12, 24, 24, 0, 5]);
  });

  it("skeleton rows cycle their bar widths and say they are reading", () => {
    render(<SkeletonRows count={6} />);
    const rows = screen.getByRole("status", { name: "正在读" }).querySelectorAll(".skeleton-row");
    const widths = Array.from(rows).map((r) =>
      Array.from(r.querySelectorAll<HTMLElement>(".skeleton")).map((s) => s.style.width),
    );
    expect(widths).toEqual([
      ["36%", "62%"],
      ["50%", "44%"],
      ["28%", "54%"],
      ["44%", "66%"],
      ["32%", "50%"],
      ["36%", "62%"],
    ]);
  });
});
