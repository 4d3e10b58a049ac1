// The corpus of real Markdown the benches read: every README and CHANGELOG
// under the repository's node_modules folders and every .md file under
// /usr/share/doc, each distinct content once, sorted by path.
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

export const CORPUS_NODE_MODULES = ['ui/node_modules', 'tests/e2e/node_modules', 'src/typeset/node_modules'];
const README_OR_CHANGELOG = ['(', '-iname', 'readme*.md', '-o', '-iname', 'changelog*.md', '-o', '-iname', 'readme.markdown', '-o', '-iname', 'changelog.markdown', ')'];

/** Paths `find` lists; what it found before an unreadable folder stopped it counts too. */
function listed(args) {
  try {
    return execFileSync('find', args, { encoding: 'utf8', maxBuffer: 1 << 26, stdio: ['ignore', 'pipe', 'ignore'] }).split('\n').filter(Boolean);
  } catch (error) {
    return (error.stdout ?? '').split('\n').filter(Boolean);
  }
}

/** The corpus files under `repo`, no larger than `maxBytes`, the first `limit` of them. */
export function markdownCorpus(repo, { maxBytes, limit = Infinity }) {
  const found = [];
  for (const folder of CORPUS_NODE_MODULES) found.push(...listed(['-L', join(repo, folder), '-type', 'f', ...README_OR_CHANGELOG]));
  found.push(...listed(['/usr/share/doc', '-type', 'f', '-name', '*.md']));
  const seen = new Set();
  const files = [];
  for (const path of found.sort()) {
    const bytes = readFileSync(path);
    const hash = createHash('sha1').update(bytes).digest('hex');
    if (seen.has(hash) || bytes.length > maxBytes) continue;
    seen.add(hash);
    files.push(path);
  }
  return files.slice(0, limit);
}
