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

/**
 * The native session store, as a model: the record's file text (`stored`),
 * written whole or from changes against the record it holds. `onWrite` sees
 * each text written.
 */
export function sessionStoreModel(fake: FakeBridge, onWrite: (text: string | null) => void = () => {}) {
  const model = { stored: null as string | null, held: null as Array<{ path: string | null; content: string }> | null, version: 0 };
  const write = (text: string | null) => {
    model.stored = text;
    onWrite(text);
  };
  fake
    .on('save_session', (args) => {
      model.held = null;
      model.version++;
      write((args as { json: string }).json);
      return null;
    })
    .on('clear_session', () => {
      model.held = null;
      model.version++;
      write(null);
      return null;
    })
    .on('save_session_changes', (args) => {
      const { base, tabs, text } = args as { base?: number; tabs: Array<{ path: string | null; length?: number; at?: number; remove?: number; insert: number }>; text: string };
      let taken = 0;
      const next = tabs.map((tab, i) => {
        const inserted = text.slice(taken, (taken += tab.insert));
        if (tab.length === undefined) return { path: tab.path, content: inserted };
        const old = model.held?.[i];
        if (!old || base !== model.version || old.path !== tab.path || old.content.length !== tab.length) throw 'session changes do not fit the stored session';
        return { path: tab.path, content: old.content.slice(0, tab.at) + inserted + old.content.slice(tab.at! + tab.remove!) };
      });
      if (taken !== text.length) throw 'session changes do not fit the stored session';
      model.held = next;
      write(JSON.stringify({ tabs: next }));
      return ++model.version;
    });
  return model;
}

/** A fake bridge whose file commands work on a map of paths. */
export function fileBridge() {
  const files = new Map<string, FakeFile>();
  let clock = 1000;
  const answers = { message: [] as boolean[], save: [] as Array<string | null>, open: [] as Array<string | null> };
  const stampOf = (path: string) => {
    const file = files.get(path);
    return file ? { mtime: file.mtime, size: file.size ?? new TextEncoder().encode(file.text).length } : null;
  };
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
      return stampOf(path);
    })
    .on('file_mtime', (args) => files.get((args as { path: string }).path)?.mtime ?? null)
    .on('file_stat', (args) => stampOf((args as { path: string }).path))
    .on('history_add', () => null)
    .on('plugin:window|set_title', () => null)
    .on('plugin:window|set_theme', () => null)
    .on('plugin:dialog|message', () => answers.message.shift() ?? false)
    .on('plugin:dialog|save', () => answers.save.shift() ?? null)
    .on('plugin:dialog|open', () => answers.open.shift() ?? null);
  // The native side's held file texts: a change becomes the whole write it stands for.
  const heldFiles = new Map<string, { text: string; version: number }>();
  let fileVersions = 0;
  fake.on('write_text_file_changes', async (args) => {
    const { path, base, length, at, remove, text } = args as { path: string; base?: number; length?: number; at?: number; remove?: number; text: string };
    let content = text;
    if (base !== undefined) {
      const held = heldFiles.get(path);
      if (!held || held.version !== base || held.text.length !== length) throw 'changes do not fit the text held for the file';
      content = held.text.slice(0, at) + text + held.text.slice(at! + remove!);
    }
    heldFiles.delete(path);
    const stamp = await fake.invoke('write_text_file', { path, content });
    heldFiles.set(path, { text: content, version: ++fileVersions });
    return { version: fileVersions, stamp };
  });
  const session = sessionStoreModel(fake);
  setBridge(fake);
  return {
    fake,
    session,
    heldFiles,
    files,
    answers,
    stampOf,
    /** Writes a file as another program would. */
    touch(path: string, text: string) {
      files.set(path, { text, mtime: (clock += 1000) });
    },
    messages: () => fake.callsOf('plugin:dialog|message').map((c) => (c.args as { message: string }).message),
    writes: () => fake.callsOf('write_text_file').map((c) => c.args as { path: string; content: string }),
  };
}
