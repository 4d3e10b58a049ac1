// How a document's full text divides into YAML front matter and body, and back.

export interface FrontMatterSplit {
  /** Text between the fences; null without front matter, "" for an empty one. */
  front: string | null;
  body: string;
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

export function joinFrontMatter(front: string | null, body: string): string {
  if (front === null) return body;
  const head = front === '' ? '---\n---\n' : `---\n${front}\n---\n`;
  return body === '' ? head : `${head}\n${body}`;
}
