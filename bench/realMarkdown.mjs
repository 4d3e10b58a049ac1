// Real Markdown of a given size: files of the corpus (READMEs, changelogs and
// docs nobody here wrote, see markdownCorpus.mjs) joined by blank lines, in a
// fixed order that mixes their sources, each file whole, until the size is
// reached. Their link reference and footnote definitions come with them, and
// so do their HTML, tables and scripts; line ends become "\n" (a document has
// one kind). Made on each run: no document of megabytes is kept in the
// repository.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { relative } from 'node:path';
import { markdownCorpus } from './markdownCorpus.mjs';
import { REPO } from '../tests/e2e/harness.mjs';

const DEFINITION = /^ {0,3}\[[^\]\n]+\]:/gm;

let files = null;

/**
 * The corpus files in the order documents take them: by a hash of their path in
 * the checkout, so sources mix and every clone, wherever it lies, builds the same documents.
 */
function orderedCorpus() {
  if (files) return files;
  const paths = markdownCorpus(REPO, { maxBytes: 2 * 1024 * 1024 });
  const key = (path) => createHash('sha1').update(relative(REPO, path)).digest('hex');
  files = paths
    .map((path) => ({ path, key: key(path) }))
    .sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0))
    .map(({ path }) => path);
  return files;
}


/**
 * About `bytes` bytes (UTF-8) of real Markdown, whole files only (the last one
 * that still fits), and how many definitions it holds. Throws when the corpus
 * is too small or holds no definition (the document must have them).
 */
export function realMarkdown(bytes) {
  const parts = [];
  let size = 0;
  for (const path of orderedCorpus()) {
    if (size >= bytes * 0.98) break;
    const text = readFileSync(path, 'utf8').replace(/\r\n?/g, '\n').replace(/^\uFEFF/, '').trimEnd();
    const length = Buffer.byteLength(text) + 2;
    if (size + length > bytes * 1.02) continue;
    parts.push(text);
    size += length;
  }
  if (size < bytes * 0.9) throw new Error(`the Markdown corpus holds only ${size} bytes, ${bytes} asked`);
  const text = `${parts.join('\n\n')}\n`;
  const definitions = (text.match(DEFINITION) ?? []).length;
  if (definitions === 0) throw new Error('the real Markdown document holds no link definition');
  return { text, files: parts.length, definitions };
}
