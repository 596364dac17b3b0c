// Near-miss matching of written words against a list of candidates.

// Optimal-string-alignment distance: insertions, deletions, substitutions and
// swaps of two neighbouring letters, each costing 1, no substring edited twice.
export function osa_distance(a: string, b: string): number {
  const d: number[][] = Array.from({ length: a.length + 1 }, (_, i) => [i, ...Array<number>(b.length).fill(0)]);
  for (let j = 0; j <= b.length; j++) d[0][j] = j;
  for (let i = 1; i <= a.length; i++)
    for (let j = 1; j <= b.length; j++) {
      const cost = a[i - 1] === b[j - 1] ? 0 : 1;
      d[i][j] = Math.min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost);
      if (i > 1 && j > 1 && a[i - 1] === b[j - 2] && a[i - 2] === b[j - 1])
        d[i][j] = Math.min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.length][b.length];
}

// The candidate closest to `word` (lower-case forms compared) within the bound
// the written word's length allows: 1 up to 4 characters, else 2. A tie for the
// smallest distance is no match.
export function near_miss(word: string, candidates: Iterable<string>): string | null {
  const w = word.toLowerCase();
  const bound = [...word].length <= 4 ? 1 : 2;
  let best: string | null = null;
  let bestDistance = Infinity;
  let tie = false;
  for (const c of candidates) {
    const dist = osa_distance(w, c.toLowerCase());
    if (dist > bound) continue;
    if (dist < bestDistance) [best, bestDistance, tie] = [c, dist, false];
    else if (dist === bestDistance && c !== best) tie = true;
  }
  return tie ? null : best;
}

// The first candidate equal to `word` ignoring case.
export const same_ignoring_case = (word: string, candidates: Iterable<string>): string | null => {
  const w = word.toLowerCase();
  for (const c of candidates) if (c.toLowerCase() === w) return c;
  return null;
};
