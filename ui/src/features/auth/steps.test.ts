import { describe, expect, it } from "vitest";
import { firstStep, progressOf, shownStep, type Step } from "./steps";

describe("sign-in steps", () => {
  it("shows the bind step to an account that needs a phone, whatever was chosen", () => {
    const cases: [Step, { needsPhone?: boolean } | null | undefined, Step][] = [
      ["start", undefined, "start"],
      ["reset", null, "reset"],
      ["welcome", { needsPhone: false }, "welcome"],
      ["welcome", { needsPhone: true }, "bind"],
      ["code", { needsPhone: true }, "bind"],
    ];
    for (const [step, me, shown] of cases) expect(shownStep(step, me), `${step} ${JSON.stringify(me)}`).toBe(shown);
    expect([firstStep(false), firstStep(true)]).toEqual(["start", "welcome"]);
  });

  it("lights the progress marks only on the sign-up steps", () => {
    const cases: [Step, boolean, number][] = [
      ["start", true, 0],
      ["password", false, 0],
      ["reset", false, 0],
      ["code", false, 2],
      ["bind", false, 0],
      ["bind", true, 3],
      ["welcome", true, 4],
    ];
    for (const [step, signingUp, n] of cases) expect(progressOf(step, signingUp), `${step} ${signingUp}`).toBe(n);
  });
});
