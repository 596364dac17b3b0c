// Quoting a passage into a reply, and the length limit of one sentence.

export const SENTENCE_LIMIT = 8000;
const QUOTE_LIMIT = 1000;

// Length in code points, as the limit counts.
export function codePoints(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

function cut(text: string, max: number): string {
  const points = Array.from(text);
  return points.length > max ? points.slice(0, max).join("") + "…" : text;
}

export function quoteInto(passage: string, reply: string): string {
  const quoted = cut(passage.trim(), QUOTE_LIMIT)
    .split("\n")
    .map((line) => `> ${line}`)
    .join("\n");
  return `${quoted}\n\n${reply}`;
}

// Splits a leading quote (lines starting with ">", then an empty line, then a
// non-blank rest) from the text.
export function splitQuote(text: string): { quote: string | null; rest: string } {
  const lines = text.split("\n");
  let i = 0;
  while (i < lines.length && lines[i].startsWith(">")) i++;
  if (i === 0 || i >= lines.length || lines[i].trim() !== "") return { quote: null, rest: text };
  let j = i;
  while (j < lines.length && lines[j].trim() === "") j++;
  const rest = lines.slice(j).join("\n");
  if (rest.trim() === "") return { quote: null, rest: text };
  const quote = lines
    .slice(0, i)
    .map((l) => (l.startsWith("> ") ? l.slice(2) : l.slice(1)))
    .join("\n")
    .trimEnd();
  return { quote, rest };
}

export function roomLeft(passage?: string | null): number {
  if (passage === undefined || passage === null) return SENTENCE_LIMIT;
  return SENTENCE_LIMIT - codePoints(quoteInto(passage, ""));
}
