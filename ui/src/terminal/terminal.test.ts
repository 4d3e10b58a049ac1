import { describe, expect, it, vi } from 'vitest';
import { FLOOD_MARK, FloodCursor, QUIET_MS } from './floodCursor';
import { droppedPathsText, quoteTerminalPath } from './pastePaths';
import { Backlog, PACE_LOW_MARK } from './terminalPace';
import { DARK_PALETTE, LIGHT_PALETTE, isDarkBackground, terminalThemeFor } from './terminalTheme';

describe('terminal palette', () => {
  it.each([
    ['#fff', false], // the default theme
    ['#f3f2ee', false], // newsprint paper
    ['#1e1e1e', true], // night
    ['#263238', true], // slate
    ['#FFFFFF', false],
    ['#818181', false],
    ['#7f7f7f', true],
    ['white', true], // neither hex form counts as dark
    ['', true],
    ['#ffff', true],
  ])('%s is dark: %s', (colour, dark) => {
    expect(isDarkBackground(colour)).toBe(dark);
  });

  it('puts the theme colours over the palette', () => {
    const light = terminalThemeFor({ bg: '#fff', fg: '#333', accent: '#4183c4', hover: '#e9ebed' });
    expect(light).toMatchObject({ ...LIGHT_PALETTE, background: '#fff', foreground: '#333', cursor: '#4183c4', selectionBackground: '#e9ebed' });
    expect(light.brightWhite).toBe('#24292f');
    expect(terminalThemeFor({ bg: '#1e1e1e', fg: '', accent: '', hover: '' })).toMatchObject(DARK_PALETTE);
  });
});

describe('dropped paths', () => {
  it.each([
    ['/home/me/notes.md', '/home/me/notes.md'],
    ['/a/b_c@d%e+f=g:h,i.j-k', '/a/b_c@d%e+f=g:h,i.j-k'],
    ['/home/me/my file.md', "'/home/me/my file.md'"],
    ["/it's/here", "'/it'\\''s/here'"],
    ['C:\\Users\\me', "'C:\\Users\\me'"],
    ['/x/$(rm -rf ~)', "'/x/$(rm -rf ~)'"],
    ['/x/a\nb', "'/x/a\nb'"],
    ['', "''"],
  ])('%j → %s', (path, word) => {
    expect(quoteTerminalPath(path)).toBe(word);
  });

  it('joins with one space and ends with one', () => {
    expect(droppedPathsText(['/a', '/b c'])).toBe("/a '/b c' ");
  });
});

describe('output pacing', () => {
  it('waits while the backlog is above the low mark and lets go once parsed', async () => {
    const backlog = new Backlog();
    const first = backlog.add(PACE_LOW_MARK);
    let ready = false;
    await backlog.ready();
    const second = backlog.add(10);
    void backlog.ready().then(() => (ready = true));
    await Promise.resolve();
    expect(ready).toBe(false);
    first();
    await Promise.resolve();
    expect(ready).toBe(true);
    second();
  });

  it('lets every waiter go when the terminal closes', async () => {
    const backlog = new Backlog();
    backlog.add(PACE_LOW_MARK + 1);
    const waiting = backlog.ready();
    backlog.release();
    await expect(waiting).resolves.toBeUndefined();
  });
});

describe('cursor blink during a flood', () => {
  it('rests while a flood is parsed and blinks again once output has been quiet', () => {
    vi.useFakeTimers();
    try {
      const term = { options: { cursorBlink: true } };
      const backlog = new Backlog();
      const cursor = new FloodCursor(term, () => backlog.size);
      const echo = backlog.add(3);
      cursor.wrote(); // typing and small output leave the blink alone
      expect(term.options.cursorBlink).toBe(true);
      echo();
      const flood = backlog.add(FLOOD_MARK);
      cursor.wrote();
      expect(term.options.cursorBlink).toBe(false);
      vi.advanceTimersByTime(3 * QUIET_MS); // still unparsed: resting
      expect(term.options.cursorBlink).toBe(false);
      flood();
      const tail = backlog.add(10);
      tail();
      cursor.wrote(); // output still arriving
      vi.advanceTimersByTime(QUIET_MS);
      expect(term.options.cursorBlink).toBe(false);
      vi.advanceTimersByTime(QUIET_MS);
      expect(term.options.cursorBlink).toBe(true);
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it('never turns on a blink that was off', () => {
    const term = { options: { cursorBlink: false } };
    const cursor = new FloodCursor(term, () => FLOOD_MARK);
    cursor.wrote();
    expect(term.options.cursorBlink).toBe(false);
    cursor.stop();
  });
});
