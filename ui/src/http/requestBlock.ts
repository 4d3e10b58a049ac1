// The grammar of request blocks: fenced "http" code blocks holding one or more
// requests separated by "###" lines, each with a request line, headers and a body.

/** One request as written in a block, before any variable is substituted. */
export interface ParsedRequest {
  name: string | null;
  method: string;
  url: string;
  headers: [string, string][];
  body: string;
}

export interface HttpSection {
  lines: string[];
  /** Index of the section's first line within the block. */
  start: number;
}

export const KNOWN_METHODS: ReadonlySet<string> = new Set([
  'GET',
  'POST',
  'PUT',
  'PATCH',
  'DELETE',
  'HEAD',
  'OPTIONS',
  'TRACE',
  'CONNECT',
]);

const SEPARATOR = /^###/;
const COMMENT = /^\s*(#|\/\/)/;
const FILE_VARIABLE = /^@([A-Za-z0-9_.-]+)\s*=\s*(.*)$/;
const NAME_LINE = /^(?:#|\/\/)\s*@name\s+([A-Za-z0-9_.-]+)\s*$/;
const CONTINUATION = /^\s+[?&]/;
const HTTP_VERSION = /\s+HTTP\/[\d.]+$/i;

/** True for a code block language that holds requests. */
export function isHttpLanguage(language: unknown): boolean {
  return typeof language === 'string' && language.toLowerCase() === 'http';
}

export function splitLines(text: string): string[] {
  return text.split('\n').map((line) => (line.endsWith('\r') ? line.slice(0, -1) : line));
}

/** The sections of a block; "###" lines belong to none. */
export function splitHttpSections(text: string): HttpSection[] {
  const lines = splitLines(text);
  const sections: HttpSection[] = [];
  let start = 0;
  for (let i = 0; i <= lines.length; i++) {
    if (i === lines.length || SEPARATOR.test(lines[i])) {
      sections.push({ lines: lines.slice(start, i), start });
      start = i + 1;
    }
  }
  return sections;
}

function isFileVariableLine(line: string): boolean {
  return FILE_VARIABLE.test(line.trim());
}

/** Index (within the section) of the request line, or -1. */
function requestLineIndex(lines: string[]): number {
  return lines.findIndex((line) => line.trim() !== '' && !isFileVariableLine(line) && !COMMENT.test(line));
}

/** Sections that hold a request: their first line and their request line, as block line indexes. */
export function listRequestSections(text: string): { start: number; request: number }[] {
  const out: { start: number; request: number }[] = [];
  for (const section of splitHttpSections(text)) {
    const index = requestLineIndex(section.lines);
    if (index >= 0) out.push({ start: section.start, request: section.start + index });
  }
  return out;
}

/** The request of one section, or null when it holds none. */
export function parseHttpRequest(lines: string[]): ParsedRequest | null {
  const index = requestLineIndex(lines);
  if (index < 0) return null;
  let name: string | null = null;
  for (const line of lines.slice(0, index)) {
    const match = COMMENT.test(line) ? NAME_LINE.exec(line.trim()) : null;
    if (match) name = match[1];
  }
  let requestLine = lines[index].trim();
  let next = index + 1;
  while (next < lines.length && CONTINUATION.test(lines[next])) requestLine += lines[next++].trim();
  requestLine = requestLine.replace(HTTP_VERSION, '');

  const space = requestLine.search(/\s/);
  const first = space < 0 ? requestLine : requestLine.slice(0, space);
  let method = 'GET';
  let url = requestLine;
  if (KNOWN_METHODS.has(first.toUpperCase())) {
    method = first.toUpperCase();
    url = space < 0 ? '' : requestLine.slice(space).trim();
  }

  const headers: [string, string][] = [];
  while (next < lines.length && lines[next].trim() !== '') {
    const line = lines[next++];
    if (COMMENT.test(line)) continue;
    const colon = line.indexOf(':');
    if (colon > 0) headers.push([line.slice(0, colon).trim(), line.slice(colon + 1).trim()]);
  }
  const body = next < lines.length ? lines.slice(next + 1).join('\n').trimEnd() : '';
  return { name, method, url, headers, body };
}

/**
 * The request of the first section whose lines, plus the line just after them,
 * hold `line`: a caret on a "###" line belongs to the section above.
 */
export function requestAtLine(text: string, line: number): ParsedRequest | null {
  for (const section of splitHttpSections(text)) {
    if (line >= section.start && line <= section.start + section.lines.length) return parseHttpRequest(section.lines);
  }
  return null;
}

/** File variables of the given block texts, later definitions winning. */
export function collectFileVariables(blocks: string[]): Map<string, string> {
  const vars = new Map<string, string>();
  for (const line of splitLines(blocks.join('\n'))) {
    const match = FILE_VARIABLE.exec(line.trim());
    if (match) vars.set(match[1], match[2].trim());
  }
  return vars;
}
