import { describe, expect, it } from 'vitest';
import { setBridge } from '../bridge';
import { FakeBridge } from '../bridge.fake';
import { HISTORY_MAX_BYTES, addVersion } from './versionAdd';

describe('addVersion', () => {
  it('sends one version at a time, in order, past failures, and never a text the history would not keep', async () => {
    const fake = new FakeBridge();
    const open: Array<() => void> = [];
    let running = 0;
    let most = 0;
    fake.on('history_add', async (args) => {
      running++;
      most = Math.max(most, running);
      await new Promise<void>((resolve) => open.push(resolve));
      running--;
      if ((args as { content: string }).content === 'fails') throw 'disk full';
      return null;
    });
    setBridge(fake);
    const done = [addVersion('/d/a.md', 'one'), addVersion('/d/a.md', 'fails'), addVersion('/d/a.md', 'x'.repeat(HISTORY_MAX_BYTES + 1)), addVersion('/d/a.md', 'two', true)];
    while (fake.callsOf('history_add').length < 3 || open.length > 0) {
      await new Promise((r) => setTimeout(r, 0));
      open.shift()?.();
    }
    await Promise.all(done);
    expect(most).toBe(1);
    expect(fake.callsOf('history_add').map((c) => c.args)).toEqual([
      { path: '/d/a.md', content: 'one' },
      { path: '/d/a.md', content: 'fails' },
      { path: '/d/a.md', force: true, content: 'two' },
    ]);
  });
});
