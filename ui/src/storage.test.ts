import { afterEach, describe, expect, it, vi } from 'vitest';
import {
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
