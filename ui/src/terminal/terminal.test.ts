import { describe, expect, it } from 'vitest';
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
