import { beforeEach, describe, expect, it } from 'vitest';
import { setBridge } from '../bridge';
import { FakeBridge } from '../bridge.fake';
import { initPaneResizer } from './paneResizer';
import { loadPageMarkup } from '../testPage';
import { applyTheme, windowSchemeFor } from './theme';
import { getSidebarZoom, getZoom, onZoomKey, onZoomWheel, setSidebarZoom, setZoom } from './zoom';

let fake: FakeBridge;
beforeEach(() => {
  localStorage.clear();
  loadPageMarkup();
  document.documentElement.removeAttribute('data-theme');
  fake = new FakeBridge().on('plugin:window|set_theme', () => null);
  setBridge(fake);
});

describe('themes', () => {
  it.each([
    ['auto', null],
    ['github', 'light'],
    ['newsprint', 'light'],
    ['night', 'dark'],
    ['slate', 'dark'],
    ['purple', 'light'],
  ])('%s → window frame %s', (value, scheme) => {
    expect(windowSchemeFor(value)).toBe(scheme);
  });

  it('applies the attribute, the frame, the picker mark and the stored value', async () => {
    applyTheme('slate');
    expect(document.documentElement.dataset.theme).toBe('slate');
    expect(fake.callsOf('plugin:window|set_theme')[0].args).toEqual({ value: 'dark' });
    expect(document.getElementById('theme-button')!.textContent).toBe('Slate');
    const current = [...document.querySelectorAll('#theme-list .current')].map((e) => e.getAttribute('data-theme-value'));
    expect(current).toEqual(['slate']);
    expect(localStorage.getItem('theme')).toBe('slate');
    applyTheme('auto');
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
    expect(fake.callsOf('plugin:window|set_theme')[1].args).toEqual({ value: null });
    expect(document.getElementById('theme-button')!.textContent).toBe('Automatic');
  });

  it('a failing frame call still changes the page; an unknown value marks no option', async () => {
    fake.on('plugin:window|set_theme', () => {
      throw 'no window';
    });
    applyTheme('purple');
    await Promise.resolve();
    expect(document.documentElement.dataset.theme).toBe('purple');
    expect(document.querySelectorAll('#theme-list .current')).toHaveLength(0);
    expect(localStorage.getItem('theme')).toBe('purple');
  });
});

describe('zoom routing', () => {
  const wheel = (target: Element, deltaY: number) => {
    const event = new WheelEvent('wheel', { deltaY, ctrlKey: true, bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    onZoomWheel(event);
    return event;
  };
  const key = (k: string, extra: KeyboardEventInit = {}) => {
    const event = new KeyboardEvent('keydown', { key: k, ctrlKey: true, cancelable: true, ...extra });
    onZoomKey(event);
    return event;
  };

  beforeEach(() => {
    setZoom(1);
    setSidebarZoom(1);
  });

  it('Ctrl+wheel over the sidebar zooms only the sidebar; elsewhere only the text', () => {
    const event = wheel(document.getElementById('tree')!, -100);
    expect(event.defaultPrevented).toBe(true);
    expect(getSidebarZoom()).toBe(1.1);
    expect(getZoom()).toBe(1);
    wheel(document.getElementById('panes')!, 100);
    expect(getZoom()).toBe(0.9);
    expect(getSidebarZoom()).toBe(1.1);
  });

  it('keys: five Ctrl+- reach 0.5 and stop; Ctrl+0 resets only the text; Alt or other keys are ignored', () => {
    setSidebarZoom(1.5);
    for (let i = 0; i < 7; i++) key('-');
    expect(getZoom()).toBe(0.5);
    setZoom(2.95);
    key('+');
    expect(getZoom()).toBe(3);
    key('0');
    expect(getZoom()).toBe(1);
    expect(getSidebarZoom()).toBe(1.5);
    expect(key('=', { altKey: true }).defaultPrevented).toBe(false);
    expect(key('x').defaultPrevented).toBe(false);
    expect(getZoom()).toBe(1);
  });

  it('with a dialog open nothing zooms, but the wheel still does not scroll', () => {
    document.getElementById('about-dialog')!.setAttribute('open', '');
    expect(wheel(document.getElementById('panes')!, -100).defaultPrevented).toBe(true);
    expect(key('+').defaultPrevented).toBe(true);
    expect(getZoom()).toBe(1);
  });
});

describe('pane resizer', () => {
  it('restores a stored split clamped, and stores on double click and arrow keys', () => {
    localStorage.setItem('splitPercent', '95');
    const panes = document.getElementById('panes')!;
    const resizer = document.createElement('div');
    initPaneResizer(panes, resizer);
    expect(panes.style.getPropertyValue('--split')).toBe('80');
    expect(resizer.getAttribute('aria-label')).toBe('Resize panes');
    expect(localStorage.getItem('splitPercent')).toBe('95');
    resizer.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight' }));
    expect(panes.style.getPropertyValue('--split')).toBe('80');
    resizer.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft' }));
    expect(localStorage.getItem('splitPercent')).toBe('78');
    resizer.dispatchEvent(new MouseEvent('dblclick'));
    expect(localStorage.getItem('splitPercent')).toBe('50');
  });
});
