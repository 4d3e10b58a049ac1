// Terminal colours follow the page's theme: a dark or a light ANSI palette chosen
// by the brightness of the page background, with the theme's own background,
// text, cursor and selection colours on top.
import type { ITheme } from '@xterm/xterm';

type Palette = Pick<
  ITheme,
  | 'black' | 'red' | 'green' | 'yellow' | 'blue' | 'magenta' | 'cyan' | 'white'
  | 'brightBlack' | 'brightRed' | 'brightGreen' | 'brightYellow' | 'brightBlue' | 'brightMagenta' | 'brightCyan' | 'brightWhite'
>;

export const DARK_PALETTE: Palette = {
  black: '#3b4252', red: '#f07178', green: '#a6da95', yellow: '#eed49f',
  blue: '#8aadf4', magenta: '#c6a0f6', cyan: '#8bd5ca', white: '#d4d4d4',
  brightBlack: '#6e738d', brightRed: '#ff8b92', brightGreen: '#b8e8a8', brightYellow: '#f5e0a8',
  brightBlue: '#a4c2ff', brightMagenta: '#d9b8ff', brightCyan: '#a5e6dc', brightWhite: '#ffffff',
};

export const LIGHT_PALETTE: Palette = {
  black: '#24292f', red: '#cf222e', green: '#1a7f37', yellow: '#7d4e00',
  blue: '#0550ae', magenta: '#8250df', cyan: '#1b7c83', white: '#6e7781',
  brightBlack: '#57606a', brightRed: '#a40e26', brightGreen: '#116329', brightYellow: '#633c01',
  brightBlue: '#0969da', brightMagenta: '#6639ba', brightCyan: '#136061', brightWhite: '#24292f',
};

/** Dark unless the colour is #rgb or #rrggbb with a luminance of at least 128 (of 255). */
export function isDarkBackground(colour: string): boolean {
  const text = colour.trim();
  let rgb: number[];
  if (/^#[0-9a-f]{6}$/i.test(text)) {
    rgb = [1, 3, 5].map((i) => parseInt(text.slice(i, i + 2), 16));
  } else if (/^#[0-9a-f]{3}$/i.test(text)) {
    rgb = [1, 2, 3].map((i) => parseInt(text[i] + text[i], 16));
  } else {
    return true;
  }
  return 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2] < 128;
}

export interface ThemeColours {
  bg: string;
  fg: string;
  accent: string;
  hover: string;
}

/** The whole xterm theme for the page's colours. */
export function terminalThemeFor(colours: ThemeColours): ITheme {
  return {
    ...(isDarkBackground(colours.bg) ? DARK_PALETTE : LIGHT_PALETTE),
    background: colours.bg,
    foreground: colours.fg,
    cursor: colours.accent,
    selectionBackground: colours.hover,
  };
}

/** The page's current colours, read from its CSS variables. */
export function pageColours(): ThemeColours {
  const style = getComputedStyle(document.documentElement);
  const read = (name: string) => style.getPropertyValue(name).trim();
  return { bg: read('--bg'), fg: read('--fg'), accent: read('--accent'), hover: read('--hover') };
}
