// The questions of a waiting question: their choices (label, note, whether
// recommended), each question's answer, and the short names of the steps.

export interface Question {
  id: string;
  label?: string;
  question: string;
  multi: boolean;
  choices: string[];
  descriptions?: Record<string, string> | string[];
}

export interface Choice {
  label: string;
  note: string;
  recommended: boolean;
}

const RECOMMENDED = /\s*（推荐）$/;

export function parseChoice(text: string, description?: string): Choice {
  const bar = text.indexOf("|");
  let label = bar >= 0 ? text.slice(0, bar) : text;
  const note = bar >= 0 ? text.slice(bar + 1) : (description ?? "");
  const recommended = RECOMMENDED.test(label);
  if (recommended) label = label.replace(RECOMMENDED, "");
  return { label, note, recommended };
}

const describe = (q: Question, i: number): string | undefined => {
  const d = q.descriptions as Record<string, unknown> | undefined;
  const v = d?.[i];
  return typeof v === "string" ? v : undefined;
};

export const choicesOf = (q: Question): Choice[] => q.choices.map((c, i) => parseChoice(c, describe(q, i)));

// Questions as the cloud sends them; entries that are not questions are left out.
export function questionsOf(raw: unknown): Question[] {
  if (!Array.isArray(raw)) return [];
  return raw.flatMap((x, i) => {
    if (!x || typeof x !== "object") return [];
    const r = x as Record<string, unknown>;
    return [
      {
        id: typeof r.id === "string" ? r.id : String(i + 1),
        label: typeof r.label === "string" ? r.label : undefined,
        question: String(r.question ?? ""),
        multi: r.multi === true,
        choices: Array.isArray(r.choices) ? r.choices.map(String) : [],
        descriptions: (r.descriptions ?? undefined) as Question["descriptions"],
      },
    ];
  });
}

export interface Pick {
  chosen: string[];
  free: string;
}

export const answerOf = (p: Pick | undefined): string =>
  p ? [...p.chosen, ...(p.free.trim() ? [p.free.trim()] : [])].join("、") : "";

// The first question without an answer (by index), or -1.
export const firstUnanswered = (qs: readonly Question[], picks: Readonly<Record<string, Pick>>): number =>
  qs.findIndex((q) => answerOf(picks[q.id]) === "");

// A step's name: the label or question without markdown marks, cut when longer than 10 characters.
export function stepName(q: Question): string {
  const plain = Array.from((q.label || q.question).replace(/[*_`#>]/g, "").trim());
  return plain.length > 10 ? `${plain.slice(0, 9).join("")}…` : plain.join("");
}
