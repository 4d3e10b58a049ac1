// Installs the browser pane: its place in the terminal grid, the toggle, and the
// watch that keeps the native view from covering the page's overlays.
import type { ActionList } from '../shell/actions';
import { showError } from '../shell/toast';
import {
  closeTerminal,
  fitAllTerminals,
  onBrowserCellClosed,
  relayoutTerminalGrid,
  setBrowserCellHooks,
  setTerminalPanelHidden,
  terminalCells,
  terminalPanelShown,
  updateSplitButtons,
} from '../terminal/terminalPanel';
import {
  currentBrowserCell,
  isBrowserOpen,
  setBrowserCovered,
  setBrowserVisible,
  syncBrowserBounds,
  toggleBrowser,
  type TerminalPanelHooks,
} from './browserPane';
import { watchPageOverlays } from './pageOverlays';

const panelHooks: TerminalPanelHooks = {
  panelShown: terminalPanelShown,
  setPanelHidden: setTerminalPanelHidden,
  terminalCount: () => terminalCells.length,
  closeRightmostTerminal: () => {
    const last = terminalCells[terminalCells.length - 1];
    if (last) closeTerminal(last);
  },
  afterBrowserOpened: () => {
    relayoutTerminalGrid();
    updateSplitButtons();
    fitAllTerminals();
  },
  onBrowserCellClosed,
};

/** The pane's start-up step. */
export function initBrowserPane(): void {
  window.addEventListener('resize', () => syncBrowserBounds());
  watchPageOverlays((open) => setBrowserCovered(open));
}

export function installBrowser(): void {
  setBrowserCellHooks({
    isOpen: isBrowserOpen,
    cell: currentBrowserCell,
    setVisible: setBrowserVisible,
    syncBounds: syncBrowserBounds,
  });
}

export const browserActions: ActionList = { toggle_browser: () => showOrCloseBrowser() };

/** Shows or closes the browser pane; with an http(s) address, opens it there. */
export function showOrCloseBrowser(url?: string): Promise<void> {
  return toggleBrowser(panelHooks, url).catch(showError);
}

/** Opens a web page inside the program (Ctrl+click on a link). */
export function openInBrowser(url: string): Promise<void> {
  return toggleBrowser(panelHooks, url);
}
