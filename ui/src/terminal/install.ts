// Installs the terminal panel into the shell: its start-up step, its actions,
// the routing of the six control keys, terminal zoom, drops and output pacing.
import { addActions, setTerminalTarget } from '../shell/actions';
import { extend } from '../shell/extensions';
import { setTerminalZoom } from '../shell/zoom';
import { showError } from '../shell/toast';
import {
  changeTerminalFontSize,
  currentTerminal,
  initTerminalPanel,
  newTerminal,
  openTerminalHere,
  pastePathsIntoTerminal,
  restartTerminal,
  terminalBacklog,
  terminalFocused,
  terminalFolder,
  toggleTerminal,
} from './terminalPanel';
import { installPace } from './terminalPace';

export function installTerminal(): void {
  extend({
    initTerminalPanel,
    toggleTerminal,
    pastePathsIntoTerminal,
    openTerminalHere: (folder: string) => openTerminalHere(folder).catch(showError),
  });
  addActions({
    split_terminal: () => newTerminal(terminalFolder()),
    restart_terminal: () => restartTerminal(terminalFolder()),
  });
  setTerminalTarget({
    focusedTerminal: () => (terminalFocused() ? (currentTerminal()?.id ?? null) : null),
  });
  setTerminalZoom({
    panel: () => {
      const el = document.getElementById('terminal-panel');
      return el && !el.hidden ? el : null;
    },
    changeFontSize: (delta) => changeTerminalFontSize(delta),
    resetFontSize: () => changeTerminalFontSize(),
  });
  installPace(terminalBacklog);
}
