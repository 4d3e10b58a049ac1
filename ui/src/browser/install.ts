// Installs the browser pane: its place in the terminal grid, the toggle, and the
// watch that keeps the native view from covering the page's overlays.
import { extend } from '../shell/extensions';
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

function initBrowserPane(): void {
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
  extend({
    initBrowserPane,
    toggleBrowser: (url?: string) => toggleBrowser(panelHooks, url).catch(showError),
    openInBrowser: (url: string) => toggleBrowser(panelHooks, url),
    syncBrowserBounds,
  });
}
