// How a document's full text divides into YAML front matter and body, and back.
import { SplicedText } from '../../splicedText';

export interface FrontMatterSplit {
  /** Text between the fences; null without front matter, "" for an empty one. */
  front: string | null;
  body: string;
}

/** The front matter as a text held it: the text between its fences, and all that stood before the body. */
export interface KeptFrontMatter {
  front: string | null;
  head: string;
}

// A fence line "---" (trailing spaces or tabs allowed), a line break, then either
// nothing or the shortest run ending in a line break, then the closing fence line
// ended by a line break or the end of the text.
const FRONT_MATTER = /^---[ \t]*\r?\n(?:([\s\S]*?)\r?\n)?---[ \t]*(?:\r?\n|$)/;

export function splitFrontMatter(text: string): FrontMatterSplit {
  const withoutBom = text.startsWith('\ufeff') ? text.slice(1) : text;
  const match = FRONT_MATTER.exec(withoutBom);
  if (!match) return { front: null, body: text };
  let body = withoutBom.slice(match[0].length);
  if (body.startsWith('\r\n')) body = body.slice(2);
  else if (body.startsWith('\n')) body = body.slice(1);
  return { front: match[1] ?? '', body };
}

/** The front matter of `text` as it stands there, to be written back the same while it is not edited. */
export function keptFrontMatter(text: string): KeptFrontMatter {
  const { front, body } = splitFrontMatter(text);
  return { front, head: front === null ? '' : text.slice(0, text.length - body.length) };
}

/**
 * The full text of a front matter and a body. A front matter that is still the
 * one `kept` (as the file held it) is written as it stood there: its fences,
 * byte-order mark and the lines before the body unchanged.
 */
export function joinFrontMatter(front: string | null, body: string, kept: KeptFrontMatter | null = null): string {
  if (front === null) return body;
  if (kept && kept.front === front && (body === '' || kept.head.endsWith('\n'))) return kept.head + body;
  const head = front === '' ? '---\n---\n' : `---\n${front}\n---\n`;
  return body === '' ? head : `${head}\n${body}`;
}

/** `joinFrontMatter` of a body kept as a version of the text written before it. */
export function joinFrontMatterText(front: string | null, body: SplicedText, kept: KeptFrontMatter | null = null): SplicedText {
  if (front === null) return body;
  if (body.length === 0) return SplicedText.whole(joinFrontMatter(front, '', kept));
  // Whatever the body, one that is not empty follows the same head.
  const head = joinFrontMatter(front, '\n', kept);
  return body.withPrefix(head.slice(0, -1));
}
