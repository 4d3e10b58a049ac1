// The session record's text, encoded in slices: a large document's record is
// megabytes of JSON, and writing it in one go held a frame for a tenth of a
// second after every pause in typing.
import type { SessionTab } from './session';

/** Characters of a document escaped and encoded at a time. */
export const RECORD_SLICE_CHARS = 256 * 1024;
/** Work done before the page gets a turn to draw. */
const SLICE_BUDGET_MS = 8;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** The end of the slice of `text` from `start`, never between the halves of a surrogate pair. */
function sliceEnd(text: string, start: number): number {
  const end = Math.min(text.length, start + RECORD_SLICE_CHARS);
  if (end < text.length && /[\uD800-\uDBFF]/.test(text[end - 1])) return end + 1;
  return end;
}

/** The pieces of `{"tabs":[{"path":…,"content":…},…]}`, each no longer than a slice. */
function* recordPieces(tabs: readonly SessionTab[]): Generator<string> {
  yield '{"tabs":[';
  for (const [i, tab] of tabs.entries()) {
    yield `${i > 0 ? ',' : ''}{"path":${JSON.stringify(tab.path)},"content":"`;
    // Cut where no pair is split, each piece escapes exactly as the whole would.
    for (let start = 0; start < tab.content.length; ) {
      const end = sliceEnd(tab.content, start);
      yield JSON.stringify(tab.content.slice(start, end)).slice(1, -1);
      start = end;
    }
    yield '"}';
  }
  yield ']}';
}

/**
 * The UTF-8 bytes of the session record: the same text as JSON.stringify of
 * `{ tabs }` gives, built a slice at a time with turns for the page between them.
 */
export async function sessionRecordBytes(tabs: readonly SessionTab[]): Promise<Uint8Array> {
  const encoder = new TextEncoder();
  const parts: Uint8Array[] = [];
  let size = 0;
  let since = performance.now();
  for (const piece of recordPieces(tabs)) {
    const bytes = encoder.encode(piece);
    parts.push(bytes);
    size += bytes.length;
    if (performance.now() - since > SLICE_BUDGET_MS) {
      await nextTask();
      since = performance.now();
    }
  }
  const record = new Uint8Array(size);
  let at = 0;
  for (const part of parts) {
    record.set(part, at);
    at += part.length;
  }
  return record;
}
