// Installs formulas, links, the front-matter action and source mode into the editor and the shell.
import { addActions } from '../shell/actions';
import { editorPluginSlots, extend } from '../shell/extensions';
import { insertFrontMatter } from './insertFrontMatter';
import { followLink } from './links';
import { mathPlugins } from './math';
import { toggleSourceMode } from './sourceMode';

export function installWriting(): void {
  editorPluginSlots.math.push(...mathPlugins);
  extend({ followLink, toggleSourceMode });
  addActions({ insert_front_matter: () => insertFrontMatter() });
}
