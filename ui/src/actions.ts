// Actions: one id per user command, shared by the native menu, the toolbar and
// the palette. `runAction` runs one and reports its failure as a notice.
import { closeWindow } from './bridge';
import { showAbout, showHelp } from './about';
import {
  autosaveEnabled,
  closePane,
  insertTableAction,
  newDocument,
  openDocumentDialog,
  savePane,
  setAutosave,
  swapPanes,
  switchPane,
  toggleSplit,
} from './documents';
import { ext } from './extensions';
import { activePane } from './pane';
import { applyTheme } from './theme';
import { errorText, showToast } from './toast';

type Operation = () => unknown;

function onActive(run: (pane: NonNullable<ReturnType<typeof activePane>>) => unknown): Operation {
  return () => {
    const pane = activePane();
    return pane ? run(pane) : undefined;
  };
}

/** Action id → operation. Features add their own entries with `addActions`. */
export const ACTIONS: Record<string, Operation> = {
  new: newDocument,
  open: openDocumentDialog,
  save: onActive((pane) => savePane(pane)),
  save_as: onActive((pane) => savePane(pane, true)),
  autosave: () => setAutosave(!autosaveEnabled()),
  close_pane: onActive((pane) => closePane(pane)),
  insert_table: insertTableAction,
  toggle_split: toggleSplit,
  switch_pane: switchPane,
  swap_panes: swapPanes,
  theme_auto: () => applyTheme('auto'),
  theme_github: () => applyTheme('github'),
  theme_newsprint: () => applyTheme('newsprint'),
  theme_night: () => applyTheme('night'),
  theme_slate: () => applyTheme('slate'),
  help: showHelp,
  about: showAbout,
  quit: () => closeWindow(),
};

export function addActions(more: Record<string, Operation>): void {
  Object.assign(ACTIONS, more);
}

/** Runs an action by id; never rejects. An unknown id does nothing. */
export async function runAction(id: string): Promise<void> {
  const operation = Object.prototype.hasOwnProperty.call(ACTIONS, id) ? ACTIONS[id] : undefined;
  if (operation) {
    try {
      await operation();
    } catch (error) {
      showToast(errorText(error), 'error');
    }
  }
  ext.refreshToolbar();
}
