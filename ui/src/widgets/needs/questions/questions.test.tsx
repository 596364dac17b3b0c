// Question cards: choice texts, answers joined, the steps and the keys that
// answer a card, and what goes to the cloud.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { QuestionCard } from "./QuestionCard";
import { answerOf, parseChoice, stepName, type Question } from "./choices";

let posted: { url: string; body: unknown }[];

beforeEach(() => {
  posted = [];
  vi.stubGlobal("fetch", async (url: unknown, init?: RequestInit) => {
    posted.push({ url: String(url), body: init?.body ? JSON.parse(String(init.body)) : null });
    return new Response("{}", { status: 200, headers: { "content-type": "application/json" } });
  });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function mount(questions: object[]) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <QuestionCard need={{ id: "n1", questions }} assistant="小助" />
    </QueryClientProvider>,
  );
}

const sent = () => posted.filter((p) => p.url.includes("/space/needs/"));

describe("choice texts", () => {
  it.each<[string, string | undefined, ReturnType<typeof parseChoice>]>([
    ["快（推荐）|说明", undefined, { label: "快", note: "说明", recommended: true }],
    ["稳  （推荐）", "另一条说明", { label: "稳", note: "另一条说明", recommended: true }],
    ["甲|乙|丙", "不用", { label: "甲", note: "乙|丙", recommended: false }],
    ["（推荐）不在末尾", undefined, { label: "（推荐）不在末尾", note: "", recommended: false }],
  ])("%s", (text, description, choice) => {
    expect(parseChoice(text, description)).toEqual(choice);
  });

  it.each<[Partial<Question>, string]>([
    [{ label: "**出发**时间" }, "出发时间"],
    [{ question: "# 你想`什么时候`去>北京看看？" }, "你想什么时候去北京…"],
    [{ question: "一二三四五六七八九十" }, "一二三四五六七八九十"],
    [{ question: "一二三四五六七八九十一" }, "一二三四五六七八九…"],
  ])("the step name of %j is %s", (q, name) => {
    expect(stepName({ id: "1", question: "", multi: false, choices: [], ...q })).toBe(name);
  });

  it("an answer is the chosen labels then the trimmed free text, joined", () => {
    expect(answerOf({ chosen: ["甲", "乙"], free: "  还有丙 " })).toBe("甲、乙、还有丙");
    expect(answerOf({ chosen: [], free: "   " })).toBe("");
  });
});

describe("the card", () => {
  const THREE = [
    { id: "a", question: "去哪？", choices: ["北京", "上海"] },
    { id: "b", label: "几个人", question: "几个人去？", multi: true, choices: ["一个", "两个"] },
    { id: "c", question: "还有什么？", choices: [] },
  ];

  it("with only the first answered it names question 2 and holds 确定 back; all answered sends them", async () => {
    mount(THREE);
    expect(screen.getByText("小助问你")).toBeTruthy();
    fireEvent.click(screen.getByRole("radio", { name: /北京/ }));
    // A choice in single choice moves on to the next question.
    expect(screen.getByText("可多选")).toBeTruthy();
    expect(screen.getByText("第 2 题还没答")).toBeTruthy();
    expect((screen.getByRole("button", { name: "确定" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("checkbox", { name: /一个/ }));
    fireEvent.click(screen.getByRole("checkbox", { name: /两个/ }));
    fireEvent.click(screen.getByRole("button", { name: "其他…" }));
    fireEvent.change(screen.getByRole("textbox", { name: "其他" }), { target: { value: " 带狗 " } });
    fireEvent.click(screen.getByRole("button", { name: "下一题" }));
    expect(screen.getByText("第 3 题还没答")).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("写一句…"), { target: { value: "没了" } });
    fireEvent.click(screen.getByRole("button", { name: "确定" }));
    await waitFor(() => expect(sent()).toHaveLength(1));
    expect(sent()[0].url).toContain("/space/needs/n1/answer");
    expect(sent()[0].body).toEqual({ answers: { a: "北京", b: "一个、两个、带狗", c: "没了" } });
  });

  it("steps show a check for an answered question and go back to it", () => {
    mount(THREE);
    fireEvent.click(screen.getByRole("radio", { name: /上海/ }));
    const steps = document.querySelectorAll(".qcard-step");
    expect(Array.from(steps).map((s) => s.textContent)).toEqual(["去哪？", "2几个人", "3还有什么？"]);
    expect(steps[0].querySelector("svg")).toBeTruthy();
    fireEvent.click(steps[0]);
    expect((screen.getByRole("radio", { name: /上海/ }) as HTMLElement).getAttribute("aria-checked")).toBe("true");
  });

  it("in single choice a free text clears the choice, and choosing clears the free text", () => {
    mount([{ id: "a", question: "去哪？", choices: ["北京（推荐）|近", "上海"] }]);
    const beijing = screen.getByRole("radio", { name: /北京/ });
    expect(beijing.textContent).toBe("北京推荐近");
    fireEvent.click(beijing);
    fireEvent.click(screen.getByRole("button", { name: "其他…" }));
    fireEvent.change(screen.getByRole("textbox", { name: "其他" }), { target: { value: "广州" } });
    expect(beijing.getAttribute("aria-checked")).toBe("false");
    fireEvent.click(beijing);
    expect(beijing.getAttribute("aria-checked")).toBe("true");
    expect((screen.getByRole("textbox", { name: "其他" }) as HTMLTextAreaElement).value).toBe("");
    // Choosing the chosen one again clears it.
    fireEvent.click(beijing);
    expect(beijing.getAttribute("aria-checked")).toBe("false");
  });

  it("arrows wrap round a single-choice group; Enter in the free text submits, not while composing", async () => {
    mount([{ id: "a", question: "去哪？", choices: ["北京", "上海", "广州"] }]);
    const radios = screen.getAllByRole("radio");
    radios[0].focus();
    fireEvent.keyDown(radios[0], { key: "ArrowUp" });
    expect(document.activeElement).toBe(radios[2]);
    fireEvent.keyDown(radios[2], { key: "ArrowDown" });
    expect(document.activeElement).toBe(radios[0]);
    expect(radios.every((r) => r.getAttribute("aria-checked") === "false")).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "其他…" }));
    const free = screen.getByRole("textbox", { name: "其他" });
    fireEvent.change(free, { target: { value: "深圳" } });
    fireEvent.keyDown(free, { key: "Enter", isComposing: true });
    fireEvent.keyDown(free, { key: "Enter", shiftKey: true });
    expect(sent()).toHaveLength(0);
    fireEvent.keyDown(free, { key: "Enter" });
    await waitFor(() => expect(sent()).toHaveLength(1));
    expect(sent()[0].body).toEqual({ answers: { a: "深圳" } });
  });

  it("按它的判断来 skips, and a failure shows its text", async () => {
    vi.stubGlobal("fetch", async (url: unknown) => {
      posted.push({ url: String(url), body: null });
      return new Response(JSON.stringify({ detail: "问题已经过期了" }), {
        status: 409,
        headers: { "content-type": "application/json" },
      });
    });
    mount([{ id: "a", question: "去哪？", choices: ["北京"] }]);
    fireEvent.click(screen.getByRole("button", { name: "按它的判断来" }));
    await screen.findByRole("alert");
    expect(sent()[0].url).toContain("/space/needs/n1/skip");
    expect(screen.getByRole("alert").textContent).toContain("过期");
  });
});
