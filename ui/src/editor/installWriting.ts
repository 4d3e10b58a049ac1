// Installs formulas, links and the front-matter action into the editor and the shell.
import { addActions } from '../shell/actions';
import { editorPluginSlots, extend } from '../shell/extensions';
import { insertFrontMatter } from './insertFrontMatter';
import { followLink } from './links';
import { mathPlugins } from './math';

export function installWriting(): void {
  editorPluginSlots.math.push(...mathPlugins);
  extend({ followLink });
  addActions({ insert_front_matter: () => insertFrontMatter() });
}
