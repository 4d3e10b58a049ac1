// Parser and serialiser settings that keep what the author wrote when a block
// is written anew: a lone image keeps its alt text (the image block component
// writes its display ratio there), a fence keeps its whole info string, a
// no-break space stays visible as a character reference, an alert's marker is
// not escaped, table rows are not padded (padding makes an edit in one cell
// rewrite every row), and a table of a header alone stays one.
import type { Ctx } from '@milkdown/kit/ctx';
import { remarkStringifyOptionsCtx } from '@milkdown/kit/core';
import { codeBlockSchema, linkSchema } from '@milkdown/kit/preset/commonmark';
import { remarkGFMPlugin, tableSchema } from '@milkdown/kit/preset/gfm';
import { imageBlockSchema } from '../imageBlock';
import type { MarkdownNode, NodeSchema } from '@milkdown/kit/transformer';
import { Fragment, type Node as ProseNode } from '@milkdown/kit/prose/model';

/** The marker line of an alert block quote: written as it is, not as an escaped bracket. */
const ALERT_MARKER = /^\[!(note|tip|important|warning|caution)\]$/i;

type SchemaFactory = (ctx: Ctx) => NodeSchema;

function imageBlockKeepingAlt(prev: SchemaFactory): SchemaFactory {
  return (ctx) => {
    const schema = prev(ctx);
    return {
      ...schema,
      attrs: { ...schema.attrs, alt: { default: '', validate: 'string' } },
      parseMarkdown: {
        match: schema.parseMarkdown.match,
        runner: (state, node, type) => {
          state.addNode(type, {
            src: node.url as string,
            caption: (node.title as string | null) ?? '',
            alt: (node.alt as string | null) ?? '',
            ratio: 1,
          });
        },
      },
      toMarkdown: {
        match: schema.toMarkdown.match,
        runner: (state, node) => {
          state.openNode('paragraph');
          state.addNode('image', undefined, undefined, { title: node.attrs.caption || null, url: node.attrs.src, alt: node.attrs.alt });
          state.closeNode();
        },
      },
    };
  };
}

function codeBlockKeepingInfo(prev: SchemaFactory): SchemaFactory {
  return (ctx) => {
    const schema = prev(ctx);
    return {
      ...schema,
      attrs: { ...schema.attrs, meta: { default: '', validate: 'string' } },
      parseMarkdown: {
        match: schema.parseMarkdown.match,
        runner: (state, node: MarkdownNode, type) => {
          state.openNode(type, { language: (node.lang as string | null) ?? '', meta: (node.meta as string | null) ?? '' });
          if (node.value) state.addText(node.value as string);
          state.closeNode();
        },
      },
      toMarkdown: {
        match: schema.toMarkdown.match,
        runner: (state, node) => {
          state.addNode('code', undefined, node.content.firstChild?.text || '', {
            lang: node.attrs.language,
            meta: node.attrs.meta || null,
          });
        },
      },
    };
  };
}

/** True when a table's one body row has nothing in it: the row the table plug-ins give a table of a header alone. */
function onlyEmptyBodyRow(table: ProseNode): boolean {
  if (table.childCount !== 2) return false;
  let empty = true;
  table.child(1).forEach((cell) => {
    empty &&= cell.childCount === 1 && cell.firstChild!.content.size === 0;
  });
  return empty;
}

function tableKeepingHeaderOnly(prev: SchemaFactory): SchemaFactory {
  return (ctx) => {
    const schema = prev(ctx);
    return {
      ...schema,
      toMarkdown: {
        match: schema.toMarkdown.match,
        // Written, the empty row would become a row of the author's table ("| |") on the next save.
        runner: (state, node) => schema.toMarkdown.runner(state, onlyEmptyBodyRow(node) ? node.copy(Fragment.from(node.firstChild!)) : node),
      },
    };
  };
}

/** Applies the settings; called from the editor's configuration step. */
export function configureFaithfulMarkdown(ctx: Ctx): void {
  // A word typed right after a link is not part of it (nor of its target).
  ctx.update(linkSchema.key, (prev) => (inner) => ({ ...prev(inner), inclusive: false }));
  ctx.update(imageBlockSchema.key, imageBlockKeepingAlt);
  ctx.update(codeBlockSchema.key, codeBlockKeepingInfo);
  ctx.update(tableSchema.key, tableKeepingHeaderOnly);
  ctx.set(remarkGFMPlugin.options.key, { tablePipeAlign: false });
  ctx.update(remarkStringifyOptionsCtx, (options) => {
    const text = options.handlers?.text;
    if (!text) return options;
    const visibleText: typeof text = (node, parent, state, info) => {
      if (ALERT_MARKER.test(node.value) && state.stack.includes('blockquote') && state.indexStack.at(-1) === 0) return node.value;
      return text(node, parent, state, info).replace(/\u00a0/g, '&nbsp;');
    };
    return { ...options, handlers: { ...options.handlers, text: visibleText } };
  });
}
