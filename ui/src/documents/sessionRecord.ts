// The session record's text as bytes, built in slices: a large document's
// record is megabytes of JSON, and writing it in one go held a frame for a
// tenth of a second after every pause in typing.
import { encodeInSlices, textSlices } from '../shell/slicedText';
import type { SessionTab } from './session';

/** The pieces of `{"tabs":[{"path":…,"content":…},…]}`. */
function* recordPieces(tabs: readonly SessionTab[]): Generator<string> {
  yield '{"tabs":[';
  for (const [i, tab] of tabs.entries()) {
    yield `${i > 0 ? ',' : ''}{"path":${JSON.stringify(tab.path)},"content":"`;
    // No slice splits a pair, so each escapes exactly as the whole would.
    for (const slice of textSlices(tab.content)) yield JSON.stringify(slice).slice(1, -1);
    yield '"}';
  }
  yield ']}';
}

/** The UTF-8 bytes of the session record: the same text as JSON.stringify of `{ tabs }`. */
export function sessionRecordBytes(tabs: readonly SessionTab[]): Promise<Uint8Array> {
  return encodeInSlices(recordPieces(tabs));
}
