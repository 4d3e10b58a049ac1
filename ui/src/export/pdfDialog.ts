// The PDF settings dialog: default settings, and the per-document choice before
// exporting or printing.
import { invoke } from '../bridge';

export interface PdfSettings {
  paper: 'a4' | 'letter';
  marginMm: number;
  header: string[];
  footer: string[];
}

export type PdfDialogMode = 'defaults' | 'export' | 'print';

const PLACEHOLDERS = 'Placeholders: {title} title, {date} date, {page} page number, {pages} page count.';
const PER_DOCUMENT = `${PLACEHOLDERS} Changes apply to this document only: the default settings stay unchanged (Export > Default PDF settings...).`;

export const PDF_DIALOG_TEXTS: Record<PdfDialogMode, { title: string; submit: string; hint: string }> = {
  defaults: { title: 'Default PDF settings', submit: 'Save', hint: `${PLACEHOLDERS} They apply to all documents.` },
  export: { title: 'Export as PDF', submit: 'Export', hint: PER_DOCUMENT },
  print: { title: 'Print', submit: 'Print', hint: PER_DOCUMENT },
};

const DEFAULT_MARGIN = 22;
const MIN_MARGIN = 5;
const MAX_MARGIN = 60;

/** Three texts from whatever `value` holds. */
export function pickThree(value: unknown): string[] {
  if (!Array.isArray(value)) return ['', '', ''];
  return [0, 1, 2].map((i) => (typeof value[i] === 'string' ? (value[i] as string) : ''));
}

/** Settings read back from any stored shape. */
export function normalizePdfSettings(raw: Partial<Record<keyof PdfSettings, unknown>>): PdfSettings {
  const margin = Number(raw.marginMm);
  return {
    paper: raw.paper === 'letter' ? 'letter' : 'a4',
    marginMm: Number.isFinite(margin) ? margin : DEFAULT_MARGIN,
    header: pickThree(raw.header),
    footer: pickThree(raw.footer),
  };
}

export async function loadPdfDefaults(): Promise<PdfSettings> {
  return normalizePdfSettings(await invoke<Partial<Record<keyof PdfSettings, unknown>>>('load_pdf_settings'));
}

export async function savePdfDefaults(settings: PdfSettings): Promise<void> {
  await invoke('save_pdf_settings', { settings });
}

function form(): HTMLFormElement {
  return document.getElementById('pdf-form') as HTMLFormElement;
}

function fields(kind: 'header' | 'footer'): HTMLInputElement[] {
  return [...form().querySelectorAll<HTMLInputElement>(`[data-pdf-${kind}]`)];
}

/** The settings the form shows now. */
export function readPdfForm(): PdfSettings {
  const checked = form().querySelector<HTMLInputElement>('input[name="paper"]:checked');
  const margin = Number((document.getElementById('pdf-margin') as HTMLInputElement).value);
  return {
    paper: checked?.value === 'letter' ? 'letter' : 'a4',
    marginMm: Number.isFinite(margin) ? Math.min(MAX_MARGIN, Math.max(MIN_MARGIN, margin)) : DEFAULT_MARGIN,
    header: pickThree(fields('header').map((f) => f.value)),
    footer: pickThree(fields('footer').map((f) => f.value)),
  };
}

function fillPdfForm(settings: PdfSettings): void {
  for (const radio of form().querySelectorAll<HTMLInputElement>('input[name="paper"]')) radio.checked = radio.value === settings.paper;
  (document.getElementById('pdf-margin') as HTMLInputElement).value = String(settings.marginMm);
  fields('header').forEach((f, i) => (f.value = settings.header[i] ?? ''));
  fields('footer').forEach((f, i) => (f.value = settings.footer[i] ?? ''));
}

/** Shows the dialog; the chosen settings, or null when cancelled. */
export function pdfDialog(mode: PdfDialogMode, initial: PdfSettings, defaults: PdfSettings): Promise<PdfSettings | null> {
  const dialog = document.getElementById('pdf-dialog') as HTMLDialogElement;
  const texts = PDF_DIALOG_TEXTS[mode];
  document.getElementById('pdf-title')!.textContent = texts.title;
  document.getElementById('pdf-submit')!.textContent = texts.submit;
  document.getElementById('pdf-hint')!.textContent = texts.hint;
  const reset = document.getElementById('pdf-reset') as HTMLButtonElement;
  const cancelButton = document.getElementById('pdf-cancel') as HTMLButtonElement;
  reset.hidden = mode === 'defaults';
  fillPdfForm(initial);
  return new Promise((resolve) => {
    const finish = (result: PdfSettings | null) => {
      form().removeEventListener('submit', onSubmit);
      dialog.removeEventListener('cancel', onCancel);
      cancelButton.removeEventListener('click', onCancel);
      reset.removeEventListener('click', onReset);
      if (dialog.open) dialog.close();
      resolve(result);
    };
    const onSubmit = (event: Event) => {
      event.preventDefault();
      finish(readPdfForm());
    };
    const onCancel = (event: Event) => {
      event.preventDefault();
      finish(null);
    };
    const onReset = () => fillPdfForm(defaults);
    form().addEventListener('submit', onSubmit);
    dialog.addEventListener('cancel', onCancel);
    cancelButton.addEventListener('click', onCancel);
    reset.addEventListener('click', onReset);
    dialog.showModal();
  });
}
