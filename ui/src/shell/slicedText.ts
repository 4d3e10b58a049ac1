// Long text encoded to UTF-8 a slice at a time, with turns for the page between
// slices: megabytes encoded in one go hold a frame for a tenth of a second.

/** Characters handled at a time. */
export const TEXT_SLICE_CHARS = 256 * 1024;
/** Work done before the page gets a turn to draw. */
const SLICE_BUDGET_MS = 8;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * For long work done in pieces: the function answered gives the page a turn
 * (resolves in a later task) once the work since the last turn passed `budgetMs`,
 * and resolves at once otherwise. Call it between pieces.
 */
export function pageTurns(budgetMs = SLICE_BUDGET_MS): () => Promise<void> {
  let since = performance.now();
  return async () => {
    if (performance.now() - since <= budgetMs) return;
    await nextTask();
    since = performance.now();
  };
}

/** The slices of `text`, none longer than TEXT_SLICE_CHARS but for a pair never cut in two. */
export function* textSlices(text: string): Generator<string> {
  for (let start = 0; start < text.length; ) {
    let end = Math.min(text.length, start + TEXT_SLICE_CHARS);
    if (end < text.length && /[\uD800-\uDBFF]/.test(text[end - 1])) end++;
    yield text.slice(start, end);
    start = end;
  }
}

/** The UTF-8 bytes of the pieces joined, encoded a piece at a time. */
export async function encodeInSlices(pieces: Iterable<string>): Promise<Uint8Array> {
  const encoder = new TextEncoder();
  const parts: Uint8Array[] = [];
  let size = 0;
  const turn = pageTurns();
  for (const piece of pieces) {
    const bytes = encoder.encode(piece);
    parts.push(bytes);
    size += bytes.length;
    await turn();
  }
  const joined = new Uint8Array(size);
  let at = 0;
  for (const part of parts) {
    joined.set(part, at);
    at += part.length;
  }
  return joined;
}
