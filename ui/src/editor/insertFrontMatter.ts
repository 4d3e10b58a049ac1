// The action that gives the active document a front-matter box.
import { activePane, setFrontMatter, type Pane } from './pane';
import { toggleSourceMode } from './sourceMode';

export const NEW_FRONT_MATTER = 'title: ';

/** Opens the pane's front-matter box, creating "title: " when it has none; the caret goes to its end. */
export function insertFrontMatter(pane: Pane | null = activePane()): void {
  if (!pane) return;
  if (pane.sourceMode) toggleSourceMode(pane, false);
  const area = pane.frontEl.querySelector('textarea');
  if (pane.front === null) {
    setFrontMatter(pane, NEW_FRONT_MATTER, true);
    // The box's own input handling marks the pane dirty and schedules its saves.
    area?.dispatchEvent(new Event('input', { bubbles: true }));
  }
  pane.frontEl.open = true;
  if (!area) return;
  area.focus();
  area.setSelectionRange(area.value.length, area.value.length);
}
