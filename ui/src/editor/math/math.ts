// Formulas in the editor: the two node types, their rendering with KaTeX, the
// node view that edits a formula in place, and the two input rules.
import type Katex from 'katex';
import 'katex/dist/katex.min.css';
import '../../../styles/math.css';
import type { MilkdownPlugin } from '@milkdown/kit/ctx';
import { InputRule } from '@milkdown/kit/prose/inputrules';
import type { Node as ProseNode, NodeType } from '@milkdown/kit/prose/model';
import { Selection, TextSelection, type EditorState } from '@milkdown/kit/prose/state';
import type { EditorView, NodeView } from '@milkdown/kit/prose/view';
import { $inputRule, $nodeSchema, $remark, $view } from '@milkdown/kit/utils';
import { remarkMath } from '../markdown/remarkMath';

export const EMPTY_DISPLAY_LABEL = 'Formula (LaTeX)';
export const EMPTY_INLINE_LABEL = 'formula';
const MIN_BLOCK_FIELD_PX = 48;
const MIN_INLINE_FIELD_CH = 6;

// KaTeX is loaded with the first formula drawn: most documents have none, and
// the window starts faster without it. Until it arrives a formula shows its source.
let katex: typeof Katex | null = null;
let katexLoading: Promise<typeof Katex> | null = null;

/** Loads KaTeX once; later calls resolve with the same library. */
export function loadKatex(): Promise<typeof Katex> {
  katexLoading ??= import('katex').then((module) => (katex = module.default));
  return katexLoading;
}

/** Draws a formula into `el`: a placeholder when blank, KaTeX otherwise (its errors drawn in place). */
export function renderFormula(el: HTMLElement, source: string, display: boolean): void {
  el.replaceChildren();
  if (source.trim() === '') {
    const empty = document.createElement('span');
    empty.className = 'math-empty';
    empty.textContent = display ? EMPTY_DISPLAY_LABEL : EMPTY_INLINE_LABEL;
    el.append(empty);
    return;
  }
  if (!katex) {
    const pending = document.createElement('span');
    pending.className = 'math-pending';
    pending.textContent = source;
    el.append(pending);
    // Drawn again only if nothing has been drawn over it meanwhile; should KaTeX
    // fail to load, or the page go away first, the source stays.
    void loadKatex()
      .then(() => {
        if (el.firstChild === pending) renderFormula(el, source, display);
      })
      .catch(() => {});
    return;
  }
  try {
    katex.render(source, el, { displayMode: display, throwOnError: false, strict: 'ignore', trust: false, output: 'html' });
  } catch (error) {
    // Errors KaTeX does not draw itself: the source and the reason, never a blank.
    const failed = document.createElement('span');
    failed.className = 'math-error';
    failed.textContent = source;
    failed.title = error instanceof Error ? error.message : String(error);
    el.replaceChildren(failed);
  }
}

export const mathInlineSchema = $nodeSchema('math_inline', () => ({
  group: 'inline',
  inline: true,
  atom: true,
  selectable: true,
  marks: '',
  attrs: { value: { default: '' }, display: { default: false } },
  parseDOM: [
    {
      tag: 'span[data-type="math_inline"]',
      getAttrs: (dom) => ({ value: (dom as HTMLElement).dataset.value ?? '', display: (dom as HTMLElement).dataset.display === 'true' }),
    },
  ],
  toDOM: (node) => [
    'span',
    { 'data-type': 'math_inline', 'data-value': node.attrs.value, ...(node.attrs.display ? { 'data-display': 'true' } : {}) },
    node.attrs.value,
  ],
  parseMarkdown: {
    match: (node) => node.type === 'inlineMath',
    runner: (state, node, type) => {
      state.addNode(type, { value: (node.value as string | undefined) ?? '', display: node.display === true });
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === 'math_inline',
    runner: (state, node) => {
      state.addNode('inlineMath', undefined, node.attrs.value, node.attrs.display ? { display: true } : {});
    },
  },
}));

export const mathBlockSchema = $nodeSchema('math_block', () => ({
  group: 'block',
  atom: true,
  selectable: true,
  defining: true,
  isolating: true,
  marks: '',
  attrs: { value: { default: '' } },
  parseDOM: [{ tag: 'div[data-type="math_block"]', getAttrs: (dom) => ({ value: (dom as HTMLElement).dataset.value ?? '' }) }],
  toDOM: (node) => ['div', { 'data-type': 'math_block', 'data-value': node.attrs.value }, node.attrs.value],
  parseMarkdown: {
    match: (node) => node.type === 'math',
    runner: (state, node, type) => {
      state.addNode(type, { value: (node.value as string | undefined) ?? '' });
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === 'math_block',
    runner: (state, node) => {
      state.addNode('math', undefined, node.attrs.value);
    },
  },
}));

/** Edits one formula in place: rendered until clicked, then a field whose text is committed on leaving. */
export class MathNodeView implements NodeView {
  dom: HTMLElement;
  private readonly render: HTMLElement;
  private readonly field: HTMLInputElement | HTMLTextAreaElement;
  private readonly block: boolean;
  private editing = false;

  constructor(
    private node: ProseNode,
    private readonly view: EditorView,
    private readonly getPos: () => number | undefined,
  ) {
    this.block = node.type.name === 'math_block';
    this.dom = document.createElement(this.block ? 'div' : 'span');
    this.dom.className = `math-node ${this.block ? 'math-block' : 'math-inline'}`;
    this.render = document.createElement(this.block ? 'div' : 'span');
    this.render.className = 'math-render';
    this.field = document.createElement(this.block ? 'textarea' : 'input');
    this.field.className = 'math-source';
    this.field.spellcheck = false;
    this.field.hidden = true;
    this.dom.append(this.render, this.field);
    this.draw();

    this.dom.addEventListener('click', () => this.open());
    this.field.addEventListener('input', () => {
      this.size();
      this.draw(this.field.value);
    });
    this.field.addEventListener('blur', () => this.commit());
    this.field.addEventListener('keydown', (event) => this.onKey(event as KeyboardEvent));
    if (node.attrs.value === '') queueMicrotask(() => this.open());
  }

  private get display(): boolean {
    return this.block || this.node.attrs.display === true;
  }

  private draw(source: string = this.node.attrs.value as string): void {
    renderFormula(this.render, source, this.display);
  }

  private size(): void {
    if (this.block) {
      this.field.style.height = '';
      this.field.style.height = `${Math.max(this.field.scrollHeight, MIN_BLOCK_FIELD_PX)}px`;
    } else {
      this.field.style.width = `${Math.max(this.field.value.length + 2, MIN_INLINE_FIELD_CH)}ch`;
    }
  }

  /** Opens the field when the editor is editable and the formula is not open yet. */
  open(): void {
    if (this.editing || !this.view.editable || !this.dom.isConnected) return;
    this.editing = true;
    this.field.value = this.node.attrs.value as string;
    this.render.hidden = true;
    this.field.hidden = false;
    this.dom.classList.add('editing');
    this.size();
    this.field.focus();
  }

  /** Ends editing: one transaction when the text changed, then the rendering again. */
  private commit(): void {
    if (!this.editing) return;
    this.editing = false;
    const value = this.field.value;
    const pos = this.getPos();
    if (value !== this.node.attrs.value && pos !== undefined) {
      this.view.dispatch(this.view.state.tr.setNodeAttribute(pos, 'value', value));
    }
    this.field.hidden = true;
    this.render.hidden = false;
    this.dom.classList.remove('editing');
    this.draw();
  }

  private onKey(event: KeyboardEvent): void {
    const leaves =
      event.key === 'Escape' ||
      (event.key === 'Enter' && !this.block) ||
      (event.key === 'Enter' && this.block && (event.ctrlKey || event.metaKey));
    if (!leaves) return;
    event.preventDefault();
    event.stopPropagation();
    this.commit();
    const pos = this.getPos();
    if (pos === undefined) return;
    const { state } = this.view;
    const after = Math.min(pos + this.node.nodeSize, state.doc.content.size);
    this.view.dispatch(state.tr.setSelection(Selection.near(state.doc.resolve(after))).scrollIntoView());
    this.view.focus();
  }

  update(node: ProseNode): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    if (!this.editing) this.draw();
    return true;
  }

  selectNode(): void {
    this.dom.classList.add('selected');
  }

  deselectNode(): void {
    this.dom.classList.remove('selected');
  }

  stopEvent(event: Event): boolean {
    return event.target === this.field;
  }

  ignoreMutation(): boolean {
    return true;
  }

  destroy(): void {
    this.editing = false;
  }
}

const mathInlineView = $view(mathInlineSchema.node, () => (node, view, getPos) => new MathNodeView(node, view, getPos));
const mathBlockView = $view(mathBlockSchema.node, () => (node, view, getPos) => new MathNodeView(node, view, getPos));

/**
 * "$", a non-blank, anything without "$", a non-blank, and the "$" just typed;
 * the opening "$" starts the text or follows neither "$" nor a backslash.
 */
export const INLINE_MATH_RULE = /(^|[^$\\])\$([^$\s](?:[^$]*[^$\s])?)\$$/;
export const DISPLAY_MATH_RULE = /^\$\$\s$/;

function nextCharIsDigit(state: EditorState, end: number): boolean {
  const $end = state.doc.resolve(end);
  const next = $end.parent.textBetween($end.parentOffset, Math.min($end.parentOffset + 1, $end.parent.content.size), '', '\ufffc');
  return /[0-9]/.test(next);
}

/**
 * The typed closing dollar turns "$…" before it into an inline formula, with the
 * caret right after it: the next key goes on writing, it does not replace the formula.
 */
export function inlineMathRule(type: NodeType): InputRule {
  return new InputRule(
    INLINE_MATH_RULE,
    (state, match, start, end) => {
      // A closing dollar followed by a digit does not close (as when the text is read).
      if (nextCharIsDigit(state, end)) return null;
      const from = start + match[1].length;
      const tr = state.tr.replaceWith(from, end, type.create({ value: match[2] }));
      return tr.setSelection(TextSelection.create(tr.doc, from + 1));
    },
    { inCodeMark: false },
  );
}

/** "$$" and a space at the start of a textblock make a display formula there, opened for typing. */
export function displayMathRule(type: NodeType): InputRule {
  return new InputRule(DISPLAY_MATH_RULE, (state, _match, start, end) => {
    const $start = state.doc.resolve(start);
    const parent = $start.node(-1);
    const index = $start.index(-1);
    if (!parent.canReplaceWith(index, index + 1, type)) return null;
    const block = $start.parent;
    const rest = block.content.size - $start.parentOffset - (end - start);
    const tr = state.tr;
    if (rest <= 0) {
      tr.replaceWith($start.before(), $start.after(), type.create());
    } else {
      // Text after the caret stays, in the paragraph below the new formula.
      tr.delete(start, end).insert($start.before(), type.create());
    }
    return tr.setSelection(TextSelection.near(tr.doc.resolve(Math.min($start.before() + 1, tr.doc.content.size))));
  });
}

const inlineRule = $inputRule((ctx) => inlineMathRule(mathInlineSchema.type(ctx)));
const displayRule = $inputRule((ctx) => displayMathRule(mathBlockSchema.type(ctx)));

const remarkMathPlugin = $remark('remarkMath', () => remarkMath);

/** Every plug-in of formulas, in the order the editor uses them. */
export const mathPlugins: MilkdownPlugin[] = [
  remarkMathPlugin,
  mathInlineSchema,
  mathBlockSchema,
  mathInlineView,
  mathBlockView,
  inlineRule,
  displayRule,
].flat();
