// Code blocks far from the viewport give their CodeMirror editor back after a few
// seconds and show a plain <pre> until they come near again. Two consequences of
// that are wrong for a document: a torn-down block changes height, which moves
// the text the user is reading when the block lies above it, and a diagram's
// preview vanishes and has to be drawn again. Blocks keep their height while torn
// down, and blocks with a preview are kept whole.
import { CodeMirrorBlock } from '@milkdown/kit/component/code-block';
import { isPreviewLanguage } from './codeBlocks';

interface LazyBlock {
  node: { attrs: { language?: string | null } };
  dom: HTMLElement;
  initialized: boolean;
  teardownCodeMirror(): void;
  initializeCodeMirror(): void;
}

let installed = false;

/** Patches the code block view once, before the first editor is built. */
export function keepCodeBlocksInPlace(): void {
  if (installed) return;
  installed = true;
  const proto = CodeMirrorBlock.prototype as unknown as LazyBlock;
  const teardown = proto.teardownCodeMirror;
  const initialize = proto.initializeCodeMirror;
  proto.teardownCodeMirror = function (this: LazyBlock) {
    if (isPreviewLanguage(this.node.attrs.language ?? '')) return;
    const height = this.dom.offsetHeight;
    teardown.call(this);
    if (!this.initialized && height > 0) this.dom.style.minHeight = `${height}px`;
  };
  proto.initializeCodeMirror = function (this: LazyBlock) {
    this.dom.style.minHeight = '';
    initialize.call(this);
  };
}
