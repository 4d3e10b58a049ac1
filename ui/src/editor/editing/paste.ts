// Pasting: several lines of plain prose become a code block; text from the
// clipboard command or the primary selection goes in as typed; and the middle
// button pastes the primary selection exactly once.
import type { Ctx } from '@milkdown/kit/ctx';
import { parserCtx } from '@milkdown/kit/core';
import { Slice } from '@milkdown/kit/prose/model';
import { Plugin, PluginKey, Selection } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';
import { invoke } from '../../bridge';

/** A middle-button press and a paste closer than this are one platform paste. */
export const MIDDLE_PASTE_GUARD_MS = 500;

const MARKDOWN_LINE = /^\s{0,3}(#{1,6}\s|[-*+]\s|\d+[.)]\s|>\s|```|~~~|\|.*\|\s*$)/;

/** True when a line would read as Markdown structure (then the text is not pasted as code). */
export function isMarkdownLine(line: string): boolean {
  return MARKDOWN_LINE.test(line);
}

function insideCodeBlock(view: EditorView): boolean {
  return view.state.selection.$from.parent.type.spec.code === true;
}

/** Inserts several lines of plain text as one code block; false when the text does not qualify. */
export function pasteAsCodeBlock(view: EditorView, text: string): boolean {
  const codeBlock = view.state.schema.nodes.code_block;
  const normalized = text.replace(/\r\n?/g, '\n').replace(/\n+$/, '');
  if (!codeBlock || !normalized.includes('\n') || insideCodeBlock(view)) return false;
  if (normalized.split('\n').some(isMarkdownLine)) return false;
  const node = codeBlock.create({ language: '' }, view.state.schema.text(normalized));
  view.dispatch(view.state.tr.replaceSelectionWith(node).scrollIntoView());
  return true;
}

/** Inserts text from the clipboard command or the primary selection. */
export function insertPlainText(ctx: Ctx, view: EditorView, text: string): void {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active.closest('.cm-editor')) {
    document.execCommand('insertText', false, text);
    return;
  }
  if (pasteAsCodeBlock(view, text)) return;
  let doc;
  try {
    doc = ctx.get(parserCtx)(text);
  } catch {
    return;
  }
  if (!doc) return;
  // Opened as far as the structure allows: one paragraph merges into the caret's.
  view.dispatch(view.state.tr.replaceSelection(Slice.maxOpen(doc.content)).scrollIntoView());
}

export const pasteAsCodeBlockKey = new PluginKey<{ middlePress: number }>('vaxel-paste-as-code-block');

function placeCaretAt(view: EditorView, event: MouseEvent): void {
  const found = view.posAtCoords({ left: event.clientX, top: event.clientY });
  if (!found) return;
  view.dispatch(view.state.tr.setSelection(Selection.near(view.state.doc.resolve(found.pos))));
}

export const pasteAsCodeBlockPlugin = $prose((ctx) => {
  let middlePress = 0;
  return new Plugin({
    key: pasteAsCodeBlockKey,
    props: {
      handleDOMEvents: {
        mousedown: (_view, event) => {
          if (event.button === 1) middlePress = Date.now();
          return false;
        },
        auxclick: (view, event) => {
          if (event.button !== 1) return false;
          event.preventDefault();
          const code = (event.target as Element | null)?.closest('.cm-editor');
          if (code) (code.querySelector('.cm-content') as HTMLElement | null)?.focus();
          else {
            view.focus();
            placeCaretAt(view, event);
          }
          invoke<string>('primary_get')
            .then((text) => {
              if (text) insertPlainText(ctx, view, text);
            })
            .catch(() => undefined);
          return true;
        },
      },
      handlePaste: (view, event) => {
        if (Date.now() - middlePress < MIDDLE_PASTE_GUARD_MS) {
          event.preventDefault();
          return true;
        }
        const data = event.clipboardData;
        if (!data || data.types.includes('text/html')) return false;
        if ((event.target as Element | null)?.closest?.('.cm-editor')) return false;
        const text = data.getData('text/plain');
        if (!text || !pasteAsCodeBlock(view, text)) return false;
        event.preventDefault();
        return true;
      },
    },
  });
});

/** Per editor element: the time of its last middle-button press, release or click. */
const lastMiddle = new WeakMap<EventTarget, number>();

/**
 * Keeps the platform's own middle-button paste out of the document: the plug-in
 * above inserts the primary selection itself.
 */
export function guardMiddleClickPaste(element: HTMLElement, event: Event): void {
  if (event instanceof MouseEvent) {
    if (event.button === 1) lastMiddle.set(element, Date.now());
    return;
  }
  const isPaste =
    event.type === 'paste' || (event instanceof InputEvent && event.type === 'beforeinput' && event.inputType.startsWith('insertFromPaste'));
  if (!isPaste) return;
  if (Date.now() - (lastMiddle.get(element) ?? 0) < MIDDLE_PASTE_GUARD_MS) {
    event.preventDefault();
    event.stopImmediatePropagation();
  }
}
