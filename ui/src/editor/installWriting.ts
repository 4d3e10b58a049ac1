// Installs the front-matter and source-mode actions.
import { addActions } from '../shell/actions';
import { insertFrontMatter } from './insertFrontMatter';
import { activePane } from './pane';
import { toggleSourceMode } from './sourceMode';

export function installWriting(): void {
  addActions({
    insert_front_matter: () => insertFrontMatter(),
    source: () => {
      const pane = activePane();
      if (pane) toggleSourceMode(pane, !pane.sourceMode);
    },
  });
}
