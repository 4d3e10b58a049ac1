// Long text encoded to UTF-8 a slice at a time, with turns for the page between
// slices: megabytes encoded in one go hold a frame for a tenth of a second.

/** Characters handled at a time. */
export const TEXT_SLICE_CHARS = 256 * 1024;
/** Work done before the page gets a turn to draw. */
const SLICE_BUDGET_MS = 8;

let turnPort: MessagePort | null = null;
const waitingTurns: Array<() => void> = [];

/**
 * Resolves in a later task: the page draws and answers in between. A message
 * to the page's own port comes in well under a millisecond, where a timer set
 * from a timer waits out the engine's clamp of 4 ms: tens of turns in one open
 * of a large file.
 */
export function nextTask(): Promise<void> {
  if (typeof MessageChannel === 'undefined') return new Promise<void>((resolve) => setTimeout(resolve, 0));
  if (!turnPort) {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => waitingTurns.shift()?.();
    turnPort = channel.port2;
  }
  const port = turnPort;
  return new Promise<void>((resolve) => {
    waitingTurns.push(resolve);
    port.postMessage(null);
  });
}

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

/**
 * The slices of `text`, none longer than TEXT_SLICE_CHARS but for a pair never
 * cut in two; a text kept in pieces is sliced without being joined.
 */
export function* textSlices(text: string | { readonly length: number; slice(from: number, to: number): string }): Generator<string> {
  for (let start = 0; start < text.length; ) {
    let end = Math.min(text.length, start + TEXT_SLICE_CHARS);
    if (end < text.length && /[\uD800-\uDBFF]/.test(text.slice(end - 1, end))) end++;
    yield text.slice(start, end);
    start = end;
  }
}

function joined(parts: readonly Uint8Array[], size: number): Uint8Array {
  const out = new Uint8Array(size);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

/**
 * The UTF-8 bytes of the pieces joined, encoded a piece at a time and cut into
 * parts: each part closes once it holds `partBytes` or more (a part is never
 * empty; an empty text gives one empty part).
 */
export async function encodeInParts(pieces: Iterable<string>, partBytes: number): Promise<Uint8Array[]> {
  const encoder = new TextEncoder();
  const out: Uint8Array[] = [];
  let open: Uint8Array[] = [];
  let size = 0;
  const turn = pageTurns();
  for (const piece of pieces) {
    const bytes = encoder.encode(piece);
    open.push(bytes);
    size += bytes.length;
    if (size >= partBytes) {
      out.push(joined(open, size));
      open = [];
      size = 0;
    }
    await turn();
  }
  if (size > 0 || out.length === 0) out.push(joined(open, size));
  return out;
}
