// The session record's text in pieces: a large document's record is megabytes
// of JSON, and escaping it in one go held a frame for a tenth of a second after
// every pause in typing. The bridge encodes the pieces with turns for the page.
import { textSlices } from '../slicedText';
import type { SplicedText } from '../splicedText';

/** A document the session keeps: its file (null when untitled) and its unsaved text. */
export interface SessionTab {
  path: string | null;
  content: string;
  /** The text as a version of a pane's text: what changed since an earlier record is found without joining it. */
  text?: SplicedText;
}

/** A tab of a pane's text, joined only when read whole. */
export function splicedTab(path: string | null, text: SplicedText): SessionTab {
  return {
    path,
    text,
    get content() {
      return text.toString();
    },
  };
}

/** The pieces of `{"tabs":[{"path":…,"content":…},…]}`: joined, the text JSON.stringify of `{ tabs }` gives. */
export function* sessionRecordPieces(tabs: readonly SessionTab[]): Generator<string> {
  yield '{"tabs":[';
  for (const [i, tab] of tabs.entries()) {
    yield `${i > 0 ? ',' : ''}{"path":${JSON.stringify(tab.path)},"content":"`;
    // No slice splits a pair, so each escapes exactly as the whole would.
    for (const slice of textSlices(tab.content)) yield JSON.stringify(slice).slice(1, -1);
    yield '"}';
  }
  yield ']}';
}
