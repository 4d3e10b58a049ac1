// The front-matter and source-mode actions.
import type { ActionList } from '../shell/actions';
import { insertFrontMatter } from './insertFrontMatter';
import { activePane } from './pane';
import { toggleSourceMode } from './sourceMode';

export const writingActions: ActionList = {
  insert_front_matter: () => insertFrontMatter(),
  source: () => {
    const pane = activePane();
    if (pane) toggleSourceMode(pane, !pane.sourceMode);
  },
};
