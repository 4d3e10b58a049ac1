// Test support: the page's own markup in jsdom and a fake bridge with an in-memory file system.
import { setBridge } from './bridge';
import { FakeBridge } from './bridge.fake';

import indexHtml from '../index.html?raw';

/** Replaces the document body with the body of index.html. */
export function loadPageMarkup(): void {
  const body = /<body>([\s\S]*)<\/body>/.exec(indexHtml);
  document.body.innerHTML = body ? body[1] : '';
}

export interface FakeFile {
  text: string;
  mtime: number;
  /** The size on disk when it is not the text's (a file too large to hold here). */
  size?: number;
}

/** A fake bridge whose file commands work on a map of paths. */
export function fileBridge() {
  const files = new Map<string, FakeFile>();
  let clock = 1000;
  const answers = { message: [] as boolean[], save: [] as Array<string | null>, open: [] as Array<string | null> };
  const fake = new FakeBridge()
    .on('read_text_file', (args) => {
      const path = (args as { path: string }).path;
      const file = files.get(path);
      if (!file) throw `${path}: No such file or directory (os error 2)`;
      return file.text;
    })
    .on('write_text_file', (args) => {
      const { path, content } = args as { path: string; content: string };
      files.set(path, { text: content, mtime: (clock += 1000) });
      return null;
    })
    .on('file_mtime', (args) => files.get((args as { path: string }).path)?.mtime ?? null)
    .on('file_stat', (args) => {
      const file = files.get((args as { path: string }).path);
      return file ? { mtime: file.mtime, size: file.size ?? new TextEncoder().encode(file.text).length } : null;
    })
    .on('history_add', () => null)
    .on('clear_session', () => null)
    .on('plugin:window|set_title', () => null)
    .on('plugin:window|set_theme', () => null)
    .on('plugin:dialog|message', () => answers.message.shift() ?? false)
    .on('plugin:dialog|save', () => answers.save.shift() ?? null)
    .on('plugin:dialog|open', () => answers.open.shift() ?? null);
  setBridge(fake);
  return {
    fake,
    files,
    answers,
    /** Writes a file as another program would. */
    touch(path: string, text: string) {
      files.set(path, { text, mtime: (clock += 1000) });
    },
    messages: () => fake.callsOf('plugin:dialog|message').map((c) => (c.args as { message: string }).message),
    writes: () => fake.callsOf('write_text_file').map((c) => c.args as { path: string; content: string }),
  };
}
