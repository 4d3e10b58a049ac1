import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  readHttpEnvPref,
  readRecentFoldersPref,
  readSidebarWidthPref,
  readTerminalFontSizePref,
  readTerminalHeightPref,
  readAutosavePref,
  readNonZeroNumber,
  readPref,
  readRemoteImagesPref,
  readSpellcheckPref,
  readSplitPercentPref,
  readThemePref,
  writePref,
} from './storage';
import { clampZoom, getSidebarZoom, getZoom, restoreZoom } from './zoom';

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('preference parsing', () => {
  it('defaults when nothing is stored', () => {
    expect(readThemePref()).toBe('auto');
    expect(readAutosavePref()).toBe(true);
    expect(readRemoteImagesPref()).toBe(false);
    expect(readSpellcheckPref()).toBe('both');
    expect(readSplitPercentPref()).toBeNull();
    expect(readSidebarWidthPref(1000)).toBeNull();
    expect(readRecentFoldersPref()).toEqual([]);
    expect(readTerminalFontSizePref()).toBeNull();
    expect(readTerminalHeightPref(800)).toBeNull();
    expect(readHttpEnvPref([])).toBe('');
    restoreZoom();
    expect(getZoom()).toBe(1);
    expect(getSidebarZoom()).toBe(1);
  });

  it.each([
    ['false', false],
    ['true', true],
    ['False', true],
    ['0', true],
    ['', true],
  ])('autosave %j → %s', (stored, on) => {
    localStorage.setItem('autosave', stored);
    expect(readAutosavePref()).toBe(on);
  });

  it.each([
    ['true', true],
    ['TRUE', false],
    ['1', false],
  ])('remote images %j → %s', (stored, on) => {
    localStorage.setItem('remoteImages', stored);
    expect(readRemoteImagesPref()).toBe(on);
  });

  it.each([
    ['off', 'off'],
    ['it', 'it'],
    ['de', 'both'],
  ])('spellcheck %j → %s', (stored, value) => {
    localStorage.setItem('spellcheck', stored);
    expect(readSpellcheckPref()).toBe(value);
  });

  it.each([
    ['95', 80],
    ['10', 20],
    ['33.5', 33.5],
    ['0', null],
    ['abc', null],
    ['', null],
    ['Infinity', null],
  ])('splitPercent %j → %s', (stored, value) => {
    localStorage.setItem('splitPercent', stored);
    expect(readSplitPercentPref()).toBe(value);
  });

  it.each([
    ['300', 1000, 300],
    ['300.4', 1000, 300],
    ['100', 1000, 180],
    ['900', 1000, 600],
    ['900', 200, 180],
    ['400', 250, 180],
    ['abc', 1000, null],
  ])('sidebarWidth %j in a %d px window → %s', (stored, width, value) => {
    localStorage.setItem('sidebarWidth', stored);
    expect(readSidebarWidthPref(width)).toBe(value);
  });

  it.each([
    ['["/a","/b"]', ['/a', '/b']],
    ['["/a",3,null,"/b"]', ['/a', '/b']],
    ['[1,2,3,4,5,6,7,8,9]', []],
    ['["1","2","3","4","5","6","7","8"]', ['1', '2', '3', '4', '5', '6', '7']],
    ['{"a":1}', []],
    ['not json', []],
  ])('recentFolders %s', (stored, folders) => {
    localStorage.setItem('recentFolders', stored);
    expect(readRecentFoldersPref()).toEqual(folders);
  });

  it.each([
    ['13.5', 13.5],
    ['8', 8],
    ['7.9', null],
    ['33', null],
    ['x', null],
  ])('terminalFontSize %j → %s', (stored, value) => {
    localStorage.setItem('terminalFontSize', stored);
    expect(readTerminalFontSizePref()).toBe(value);
  });

  it.each([
    ['250.4', 1000, 250],
    ['50', 1000, 120],
    ['5000', 1000, 800],
    ['-5', 1000, null],
  ])('terminalHeight %j in a %d px window → %s', (stored, height, value) => {
    localStorage.setItem('terminalHeight', stored);
    expect(readTerminalHeightPref(height)).toBe(value);
  });

  it('httpEnv falls back to no environment when the name is not loaded', () => {
    expect(readHttpEnvPref(['dev'])).toBe('');
    localStorage.setItem('httpEnv', 'dev');
    expect(readHttpEnvPref(['dev', 'prod'])).toBe('dev');
    expect(readHttpEnvPref(['prod'])).toBe('');
  });

  it('a stored theme outside the five is returned unchanged', () => {
    localStorage.setItem('theme', 'purple');
    expect(readThemePref()).toBe('purple');
  });

  it('storage that throws gives the defaults and ignores writes', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    expect(readPref('theme')).toBeNull();
    expect(readNonZeroNumber('zoom')).toBeNull();
    expect(readAutosavePref()).toBe(true);
    expect(() => writePref('theme', 'night')).not.toThrow();
  });
});

describe('zoom', () => {
  it.each([
    [1.234, 1.23],
    [0.499999, 0.5],
    [0.1, 0.5],
    [3.05, 3],
    [2.95 + 0.1, 3],
    [1 - 0.1 - 0.1, 0.8],
    [-2, 0.5],
  ])('clampZoom(%d) = %d', (value, clamped) => {
    expect(clampZoom(value)).toBe(clamped);
  });

  it('restores stored factors clamped and writes them back', () => {
    localStorage.setItem('zoom', '7');
    localStorage.setItem('sidebar-zoom', '0');
    restoreZoom();
    expect(getZoom()).toBe(3);
    expect(localStorage.getItem('zoom')).toBe('3');
    expect(document.documentElement.style.getPropertyValue('--zoom')).toBe('3');
    expect(localStorage.getItem('sidebar-zoom')).toBe('0');
  });
});
