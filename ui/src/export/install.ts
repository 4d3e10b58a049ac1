// The export and print actions. The flows (dialogs, drawing of diagrams and
// formulas, highlighting) load the first time one runs: the window starts
// faster without them.
import type { ActionList } from '../shell/actions';
import { activePane, exportMarkdown } from '../editor/pane';
import { warmUpFor } from './warmUp';

type Flows = typeof import('./flows');

/**
 * The text is taken when the action runs, before the flows load; an export
 * that draws formulas and diagrams starts loading their libraries meanwhile.
 */
function onActiveDocument(run: (flows: Flows, markdown: string, path: string | null) => Promise<void>, draws = false) {
  return async () => {
    const pane = activePane();
    if (!pane) return;
    const markdown = exportMarkdown(pane);
    const path = pane.path;
    if (draws) warmUpFor(markdown);
    await run(await import('./flows'), markdown, path);
  };
}

/** The six export and print actions. */
export const exportActions: ActionList = {
  export_html: onActiveDocument((flows, md, path) => flows.exportHtml(md, path), true),
  export_pdf: onActiveDocument((flows, md, path) => flows.exportPdf(md, path), true),
  export_docx: onActiveDocument((flows, md, path) => flows.exportPandoc(md, path, 'docx')),
  export_odt: onActiveDocument((flows, md, path) => flows.exportPandoc(md, path, 'odt')),
  print: onActiveDocument((flows, md, path) => flows.printDocument(md, path), true),
  pdf_settings: async () => (await import('./flows')).editPdfDefaults(),
};
