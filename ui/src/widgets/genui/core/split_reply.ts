// Cutting a reply into its text and its live-interface blocks (fences whose
// info text is `ui`), and the fallback sentence of a block's source by its
// line rule (for copy text, where no parse is at hand).

export type ReplyPart = { kind: "text"; text: string } | { kind: "ui"; source: string; closed: boolean; index: number };

// Up to three spaces, three or more backquotes, then the info text.
const FENCE = /^ {0,3}(`{3,})(.*)$/;

// Lines without their break; a carriage return before the break is dropped.
// The second element of each pair is the break that followed ("" for the last line).
function lines(reply: string): [string, string][] {
  const out: [string, string][] = [];
  const re = /\r*\n/g;
  let at = 0;
  for (let m = re.exec(reply); m; m = re.exec(reply)) {
    out.push([reply.slice(at, m.index), "\n"]);
    at = m.index + m[0].length;
  }
  if (at < reply.length) out.push([reply.slice(at).replace(/\r+$/, ""), ""]);
  return out;
}

export function split_reply(reply: string): ReplyPart[] {
  const parts: ReplyPart[] = [];
  let text = "";
  let source = "";
  let inBlock = false;
  let codeFence = 0; // backquotes of the open ordinary fence, 0 when none
  let index = 0;
  for (const [line, brk] of lines(reply)) {
    const fence = FENCE.exec(line);
    const ticks = fence ? fence[1].length : 0;
    const info = fence ? fence[2].trim() : "";
    if (inBlock) {
      if (fence && info === "") {
        parts.push({ kind: "ui", source, closed: true, index: index++ });
        inBlock = false;
        source = "";
      } else source += line + brk;
      continue;
    }
    if (codeFence > 0) {
      if (fence && ticks >= codeFence && info === "") codeFence = 0;
      text += line + brk;
      continue;
    }
    if (fence && ticks === 3 && info === "ui") {
      if (text) parts.push({ kind: "text", text });
      text = "";
      inBlock = true;
      continue;
    }
    if (fence) codeFence = ticks;
    text += line + brk;
  }
  if (inBlock) parts.push({ kind: "ui", source, closed: false, index });
  else if (text) parts.push({ kind: "text", text });
  return parts;
}

// Whether a reply may hold a block at all (three backquotes directly followed by "ui").
export const has_ui_fence = (reply: string): boolean => reply.includes("```ui");

// The first line that, trimmed, begins with "fallback:"; its rest read as a
// JSON string when it is one, else with the outer double quotes stripped.
export function block_fallback_text(source: string): string {
  for (const line of source.split("\n")) {
    const t = line.trim();
    if (!t.startsWith("fallback:")) continue;
    const rest = t.slice("fallback:".length).trim();
    try {
      const v: unknown = JSON.parse(rest);
      if (typeof v === "string") return v;
    } catch {
      // not a JSON string
    }
    return rest.replace(/^"+|"+$/g, "");
  }
  return "";
}
