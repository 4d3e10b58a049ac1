// The export and print actions: HTML, PDF, Word, OpenDocument, printing and the
// default PDF settings. The page draws what needs a browser engine; the native
// commands parse the Markdown and write the file.
import { invoke, saveDialog } from '../bridge';
import { showToast } from '../shell/toast';
import { documentFolder } from '../shell/documentPath';
import { defaultSavePath, exportTitle, fileNameOf, overrideKey } from './names';
import { loadPdfDefaults, pdfDialog, savePdfDefaults, type PdfDialogMode, type PdfSettings } from './pdfDialog';
import { collectDiagrams, collectFormulas, collectHighlights, type PieceFailure, type PieceMap } from './pieces';
import { exportNotice } from './leftOut';
import { exportCss } from './exportCss';

/** Per-document PDF settings chosen in the Export or Print dialog; never stored. */
export const pdfOverrides = new Map<string, PdfSettings>();

const EN_GB_DATE = new Intl.DateTimeFormat('en-GB');

interface DrawnPieces {
  diagrams: PieceMap;
  formulas: PieceMap;
  failed: PieceFailure[];
}

/**
 * The pieces of a PDF, which do not depend on its settings, drawn while the
 * user chooses them: the formulas in their worker, which costs the page
 * nothing, and the diagrams on the page beside them, one per turn of the page
 * while a dialog is open, so that typing into it never waits for more than one.
 * `drawAll` is called once the dialog is answered, `cancel` when the export
 * is not wanted. A failure surfaces where the flow awaits `drawAll`, and nowhere
 * when the flow was cancelled.
 */
function startPieces(markdown: string): { drawAll(): Promise<DrawnPieces>; cancel(): void } {
  const formulas = collectFormulas(markdown);
  let typing = true;
  let cancelled = false;
  const diagrams = collectDiagrams(markdown, { gentle: () => typing, stopped: () => cancelled });
  const all = Promise.all([formulas, diagrams]).then(([f, d]) => ({
    diagrams: d.map,
    formulas: f.map,
    failed: [...d.failed, ...f.failed],
  }));
  all.catch(() => {});
  return {
    drawAll() {
      typing = false;
      return all;
    },
    cancel() {
      cancelled = true;
    },
  };
}

/** The settings for one PDF of this document, or null when the dialog was cancelled. */
async function choosePdfSettings(mode: PdfDialogMode, path: string | null, nameHint?: string): Promise<PdfSettings | null> {
  const defaults = await loadPdfDefaults();
  const key = overrideKey(path, nameHint);
  const chosen = await pdfDialog(mode, pdfOverrides.get(key) ?? defaults, defaults);
  if (!chosen) return null;
  if (JSON.stringify(chosen) === JSON.stringify(defaults)) pdfOverrides.delete(key);
  else pdfOverrides.set(key, chosen);
  return chosen;
}

function pdfOptions(settings: PdfSettings, path: string | null, nameHint: string | undefined, diagrams: PieceMap, formulas: PieceMap) {
  return {
    paper: settings.paper,
    marginMm: settings.marginMm,
    header: settings.header,
    footer: settings.footer,
    title: exportTitle(path, nameHint),
    date: EN_GB_DATE.format(new Date()),
    baseDir: documentFolder(path),
    diagrams,
    formulas,
  };
}

export async function editPdfDefaults(): Promise<void> {
  const defaults = await loadPdfDefaults();
  const chosen = await pdfDialog('defaults', defaults, defaults);
  if (!chosen) return;
  await savePdfDefaults(chosen);
  showToast('Default PDF settings saved');
}

export async function exportPdf(markdown: string, path: string | null, nameHint?: string): Promise<void> {
  const pieces = startPieces(markdown);
  const settings = await choosePdfSettings('export', path, nameHint);
  if (!settings) return pieces.cancel();
  // The save dialog holds the window, so the diagrams are drawn meanwhile at full pace.
  void pieces.drawAll();
  const target = await saveDialog({ filters: [{ name: 'PDF', extensions: ['pdf'] }], defaultPath: defaultSavePath(path, 'pdf', nameHint) });
  if (!target) return pieces.cancel();
  showToast('Generating PDF...', 'info', 0);
  const { diagrams, formulas, failed } = await pieces.drawAll();
  const leftOut = await invoke<string[] | null>('export_pdf', { path: target, markdown, options: pdfOptions(settings, path, nameHint, diagrams, formulas) });
  showToast(exportNotice(`PDF saved: ${fileNameOf(target)}`, failed, leftOut ?? []));
}

export async function printDocument(markdown: string, path: string | null, nameHint?: string): Promise<void> {
  const pieces = startPieces(markdown);
  const settings = await choosePdfSettings('print', path, nameHint);
  if (!settings) return pieces.cancel();
  showToast('Preparing print...', 'info', 0);
  const { diagrams, formulas, failed } = await pieces.drawAll();
  const leftOut = await invoke<string[] | null>('print_pdf', { markdown, options: pdfOptions(settings, path, nameHint, diagrams, formulas) });
  showToast(exportNotice('Opened in the PDF viewer: print from there', failed, leftOut ?? []));
}

/** The standalone HTML of a document; also what previews show. */
export async function renderHtml(markdown: string, path: string | null, nameHint?: string): Promise<{ html: string; failed: PieceFailure[] }> {
  // Formulas in their worker, diagrams and highlights on the page, side by side.
  const [formulas, diagrams, highlights] = await Promise.all([
    collectFormulas(markdown),
    collectDiagrams(markdown),
    collectHighlights(markdown),
  ]);
  const html = await invoke<string>('render_html', {
    markdown,
    baseDir: documentFolder(path),
    title: exportTitle(path, nameHint),
    css: exportCss(),
    diagrams: diagrams.map,
    formulas: formulas.map,
    highlights,
  });
  return { html, failed: [...diagrams.failed, ...formulas.failed] };
}

export async function exportHtml(markdown: string, path: string | null, nameHint?: string): Promise<void> {
  const target = await saveDialog({ filters: [{ name: 'HTML', extensions: ['html'] }], defaultPath: defaultSavePath(path, 'html', nameHint) });
  if (!target) return;
  const { html, failed } = await renderHtml(markdown, path, nameHint);
  await invoke('write_text_file', { path: target, content: html });
  showToast(exportNotice(`HTML saved: ${fileNameOf(target)}`, failed));
}

export async function exportPandoc(markdown: string, path: string | null, format: 'docx' | 'odt', nameHint?: string): Promise<void> {
  const name = format === 'docx' ? 'Word' : 'OpenDocument';
  const target = await saveDialog({ filters: [{ name, extensions: [format] }], defaultPath: defaultSavePath(path, format, nameHint) });
  if (!target) return;
  const leftOut = await invoke<string[] | null>('export_pandoc', { path: target, markdown, format, baseDir: documentFolder(path) });
  showToast(exportNotice(`${name} document saved: ${fileNameOf(target)}`, [], leftOut ?? []));
}
