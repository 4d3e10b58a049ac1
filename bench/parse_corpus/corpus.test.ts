// Every README and CHANGELOG under the repository's node_modules folders and
// every .md file under /usr/share/doc (distinct contents, up to 2 MiB) is read
// by the editor's fast Markdown reading and by remark's, and the two editor
// documents and block ranges are compared. Prints the share that is identical,
// how many documents the fast reading left to remark, and both readings' time.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { it } from 'vitest';
import { createEditor } from '../../ui/src/editor/editor';
import { parseBodySourced } from '../../ui/src/editor/large/largeDocuments';
import { fastReader, remarkReader, type TreeReader } from '../../ui/src/editor/markdown/blockSource';
import { editorMarkdownIt, markdownTree } from '../../ui/src/editor/markdown/markdownTree';
import { collectDefinitions } from '../../ui/src/editor/markdown/linkDefinitions';
import { splitFrontMatter } from '../../ui/src/editor/markdown/frontMatter';
import { mathPlugins } from '../../ui/src/editor/math/math';
import { alertBlockquote } from '../../ui/src/editor/editing/alerts';
// @ts-expect-error: a plain script of the benchmarks
import { generateMarkdown } from '../open_large/generate.mjs';
// @ts-expect-error: a plain script of the benchmarks
import { markdownCorpus } from '../markdownCorpus.mjs';
// @ts-expect-error: a plain script of the benchmarks
import { realMarkdown } from '../realMarkdown.mjs';

const REPO = join(__dirname, '../..');
const MAX_BYTES = 2 * 1024 * 1024;
const SMOKE = process.env.BENCH_SMOKE === '1';
const LIMIT = SMOKE ? 3 : Number(process.env.BENCH_LIMIT ?? Infinity);
/** The sizes of the large documents, in megabytes: a few kilobytes in a smoke run. */
const LARGE = SMOKE ? [0.02] : [1, 5];
const REPORT = process.env.BENCH_REPORT ?? '/tmp/vaxel-parse-corpus.txt';

const corpus = (): string[] => markdownCorpus(REPO, { maxBytes: MAX_BYTES, limit: LIMIT });

/** Where the two documents first differ: the path of child indexes and both nodes there. */
function firstDifference(old: ProseNode, fast: ProseNode): string {
  const path: number[] = [];
  let a = old;
  let b = fast;
  for (;;) {
    let i = 0;
    while (i < a.childCount && i < b.childCount && a.child(i).eq(b.child(i))) i++;
    const descend = i < a.childCount && i < b.childCount && a.child(i).type === b.child(i).type && a.child(i).sameMarkup(b.child(i)) && !a.child(i).isText;
    if (!descend) {
      const show = (n: ProseNode, at: number) => (at < n.childCount ? JSON.stringify(n.child(at).toJSON()).slice(0, 600) : '(none)');
      return `  at ${[...path, i].join('.')}\n  remark: ${show(a, i)}\n  fast:   ${show(b, i)}`;
    }
    path.push(i);
    a = a.child(i);
    b = b.child(i);
  }
}

it('fast and remark readings give the same documents', async () => {
  const root = document.createElement('div');
  const editor = await createEditor({ root, onChange: () => {}, onUpload: async () => '', uploadImages: async () => [], resolveImageUrl: (s) => s, plugins: { alerts: alertBlockquote, math: mathPlugins } });
  const files = corpus();
  const time = { fast: 0, remark: 0 };
  const read = (body: string, reader: TreeReader, key: 'fast' | 'remark') => {
    const start = performance.now();
    const parsed = parseBodySourced(editor.ctx, body, undefined, undefined, reader);
    time[key] += performance.now() - start;
    return parsed;
  };
  let same = 0;
  let fallback = 0;
  let rangesDiffer = 0;
  const differing: string[] = [];
  for (const path of files) {
    const body = splitFrontMatter(readFileSync(path, 'utf8').replace(/\r\n?/g, '\n')).body;
    if (markdownTree(body) === null) fallback++;
    const fast = read(body, fastReader, 'fast');
    const old = read(body, remarkReader, 'remark');
    const ranges = (p: typeof old) => JSON.stringify(p.blocks?.map((b) => [b.from, b.to, b.nodes.length]) ?? null);
    if (!fast.doc.eq(old.doc)) differing.push(`${path}\n${firstDifference(old.doc, fast.doc)}`);
    else if (ranges(fast) !== ranges(old)) {
      rangesDiffer++;
      differing.push(`${path} (block ranges only)`);
    } else same++;
  }
  const lines = [
    `documents: ${files.length}`,
    `identical document and block ranges: ${same} (${((100 * same) / files.length).toFixed(1)} %)`,
    `same document, other block ranges: ${rangesDiffer}`,
    `different document: ${files.length - same - rangesDiffer}`,
    `left to remark by the fast reading (footnotes, carriage returns, byte-order marks, uneven table rows, URLs only remark links, deep nesting): ${fallback}`,
    `reading time, whole corpus: fast ${time.fast.toFixed(0)} ms, remark ${time.remark.toFixed(0)} ms (ratio ${(time.remark / time.fast).toFixed(1)}x)`,
  ];
  writeFileSync(REPORT, [...lines, '', ...differing].join('\n') + '\n');
  console.log([...lines, `differing files listed in ${REPORT}`].join('\n'));
});

it('the generated large documents: both readings, same run', async () => {
  const root = document.createElement('div');
  const editor = await createEditor({ root, onChange: () => {}, onUpload: async () => '', uploadImages: async () => [], resolveImageUrl: (s) => s, plugins: { alerts: alertBlockquote, math: mathPlugins } });
  for (const megabytes of LARGE) {
    const text = generateMarkdown(Math.round(megabytes * 1024 * 1024)) as string;
    const timed = (reader: TreeReader) => {
      const start = performance.now();
      const parsed = parseBodySourced(editor.ctx, text, undefined, undefined, reader);
      return { parsed, ms: performance.now() - start };
    };
    timed(fastReader);
    const fast = timed(fastReader);
    const old = timed(remarkReader);
    const same = fast.parsed.doc.eq(old.parsed.doc) ? 'same document' : 'DIFFERENT DOCUMENT';
    console.log(`${megabytes} MB generated: fast ${(fast.ms / 1000).toFixed(2)} s, remark ${(old.ms / 1000).toFixed(2)} s (ratio ${(old.ms / fast.ms).toFixed(1)}x), ${same}`);
  }
});

it('real documents with definitions: read in slices as read whole, definitions as markdown-it finds them', async () => {
  const root = document.createElement('div');
  const editor = await createEditor({ root, onChange: () => {}, onUpload: async () => '', uploadImages: async () => [], resolveImageUrl: (s) => s, plugins: { alerts: alertBlockquote, math: mathPlugins } });
  const md = editorMarkdownIt();
  let walkMisses = 0;
  for (const path of corpus()) {
    const body = readFileSync(path, 'utf8').replace(/\r\n?/g, '\n');
    const env: { references?: Record<string, { href: string; title: string }> } = {};
    md.parse(body, env);
    const expected = Object.keys(env.references ?? {}).filter((label) => !label.startsWith('^')).sort();
    const found = Object.keys(collectDefinitions(body)?.references ?? {}).filter((label) => !label.startsWith('^')).sort();
    if (JSON.stringify(expected) !== JSON.stringify(found)) {
      walkMisses++;
      const missing = expected.filter((label) => !found.includes(label));
      const extra = found.filter((label) => !expected.includes(label));
      console.log(`definitions differ in ${path}: missing ${JSON.stringify(missing.slice(0, 5))}, extra ${JSON.stringify(extra.slice(0, 5))}`);
    }
  }
  console.log(`files whose definitions the line walk finds differently from markdown-it: ${walkMisses}`);
  for (const megabytes of LARGE) {
    const { text, files, definitions } = realMarkdown(Math.round(megabytes * 1024 * 1024)) as { text: string; files: number; definitions: number };
    const start = performance.now();
    const walked = collectDefinitions(text);
    const walk = performance.now() - start;
    const slicedStart = performance.now();
    const sliced = parseBodySourced(editor.ctx, text);
    const slicedMs = performance.now() - slicedStart;
    const wholeStart = performance.now();
    const whole = parseBodySourced(editor.ctx, text, Infinity);
    const wholeMs = performance.now() - wholeStart;
    const same = sliced.doc.eq(whole.doc) ? 'same document' : `DIFFERENT DOCUMENT\n${firstDifference(whole.doc, sliced.doc)}`;
    const ranges = (p: typeof whole) => JSON.stringify(p.blocks?.map((b) => [b.from, b.to, b.nodes.length]) ?? null);
    console.log(
      `${megabytes} MB real (${files} files, ${definitions} definition lines, ${Object.keys(walked?.references ?? {}).length} labels): ` +
        `line walk ${walk.toFixed(0)} ms; in slices ${(slicedMs / 1000).toFixed(2)} s, whole ${(wholeMs / 1000).toFixed(2)} s; ${same}; ` +
        `block ranges ${ranges(sliced) === ranges(whole) ? 'the same' : 'DIFFERENT'}`,
    );
  }
});
