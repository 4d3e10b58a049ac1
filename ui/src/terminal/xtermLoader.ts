// The terminal library is loaded the first time a terminal is shown: most
// sessions never open one, and the window starts faster without it.
import type { Terminal } from '@xterm/xterm';
import type { FitAddon } from '@xterm/addon-fit';

export interface Xterm {
  Terminal: typeof Terminal;
  FitAddon: typeof FitAddon;
}

let loaded: Xterm | null = null;
let loading: Promise<Xterm> | null = null;

/** Loads the library once; later calls resolve with the same classes. */
export function loadXterm(): Promise<Xterm> {
  loading ??= Promise.all([import('@xterm/xterm'), import('@xterm/addon-fit')]).then(([xterm, fit]) => {
    loaded = { Terminal: xterm.Terminal, FitAddon: fit.FitAddon };
    return loaded;
  });
  return loading;
}

/** The classes once `loadXterm` has resolved. */
export function xterm(): Xterm {
  if (!loaded) throw new Error('the terminal library is not loaded yet');
  return loaded;
}
