// The WYSIWYG editor of a pane: Milkdown with its presets, components and the
// plug-ins of other features, in a fixed order.
import { Editor, defaultValueCtx, editorViewCtx, rootCtx, serializerCtx } from '@milkdown/kit/core';
import type { MilkdownPlugin } from '@milkdown/kit/ctx';
import { commonmark, remarkPreserveEmptyLinePlugin, syncHeadingIdPlugin, syncListOrderPlugin } from '@milkdown/kit/preset/commonmark';
import { gfm } from '@milkdown/kit/preset/gfm';
import { history, historyProviderConfig } from '@milkdown/kit/plugin/history';
import { upload, uploadConfig } from '@milkdown/kit/plugin/upload';
import { gapCursorPlugin } from '@milkdown/kit/plugin/cursor';
import { trailing, trailingConfig } from '@milkdown/kit/plugin/trailing';
import { imageBlockConfig, imageBlockSchema, inlineImageConfig, remarkImageBlockPlugin } from './imageBlock';
import { deferredImageViews } from './deferredImageViews';
import { Plugin, PluginKey } from '@milkdown/kit/prose/state';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { $prose } from '@milkdown/kit/utils';
import { deferredCodeBlocks, type CodeBlockExtras } from './code/deferredCodeBlocks';
import { headingIdsPlugin, listOrderPlugin } from './syncPlugins';
import { listItemBlockConfig, listItemView } from './listItems';
import { blockSourcePlugins } from './markdown/blockSource';
import { configureFaithfulMarkdown } from './markdown/faithfulMarkdown';
import { hiddenComments } from './hiddenComments';
import { installLazyBlockViews, lazyBlocks } from './large/lazyBlocks';
import { rememberEditorView } from './editorViews';
import { blockGroupSchema, blockGroupsPlugin, isGroup, openedBlocks, ungroupedDocument } from './large/blockGroups';
import { leaveRestTablesAsRead, loadingRest, progressiveLoadPlugin } from './large/progressiveLoad';
import { showBrokenPictures } from './brokenPictures';
import { frontMatterFollower, withFrontMatterDoc } from './frontMatterDoc';

export const PRESERVE_EMPTY_LINE_WARNING = 'vaxel: remarkPreserveEmptyLinePlugin not removed from the commonmark preset';

/** The CommonMark preset without its preserve-empty-line plug-in (options and plug-in). */
export function commonmarkWithoutEmptyLines(preset: MilkdownPlugin[] = commonmark): { plugins: MilkdownPlugin[]; removed: boolean } {
  const drop = new Set<unknown>([remarkPreserveEmptyLinePlugin.options, remarkPreserveEmptyLinePlugin.plugin]);
  const plugins = preset.filter((plugin) => !drop.has(plugin));
  return { plugins, removed: plugins.length === preset.length - 2 };
}

/**
 * The preset's heading-id and list-order plug-ins are swapped, in place, for
 * versions with the same results that skip whole-document walks on plain typing.
 */
export function withCheapSyncPlugins(preset: MilkdownPlugin[]): MilkdownPlugin[] {
  return preset.map((plugin) => (plugin === syncHeadingIdPlugin ? headingIdsPlugin : plugin === syncListOrderPlugin ? listOrderPlugin : plugin));
}

const filtered = commonmarkWithoutEmptyLines();
const commonmarkPlugins = withFrontMatterDoc(withCheapSyncPlugins(filtered.plugins));

/** The start-up check of the preset filtering: a console warning only. */
export function checkEditorPreset(): void {
  if (!filtered.removed) console.warn(PRESERVE_EMPTY_LINE_WARNING);
}

/** What a pane gives the editor it owns. */
export interface EditorHost {
  root: HTMLElement;
  /** A change report for the current document; `markdown` serialises it (costly on large documents). */
  onChange(doc: ProseNode, markdown: () => string): void;
  onUpload(file: File): Promise<string>;
  uploadImages(files: FileList, schema: import('@milkdown/kit/prose/model').Schema): Promise<ProseNode[]>;
  resolveImageUrl(src: string): Promise<string> | string;
  /** The document's front matter changed under the pane (an undo or redo of a whole-text change). */
  onFrontMatter?(front: string | null): void;
  /** The plug-ins of other features; none when left out. */
  plugins?: Partial<EditorPlugins>;
}

/**
 * Editor plug-ins of other features, by their place in the editor's plug-in
 * order: `alerts` after the GFM preset, `editing` after upload, `math` after
 * the gap cursor, `search` after math, `spell` after search; `codeBlocks`
 * loads the CodeMirror extensions of every code block (with the block's view).
 */
export interface EditorPlugins {
  alerts: MilkdownPlugin[];
  editing: MilkdownPlugin[];
  math: MilkdownPlugin[];
  search: MilkdownPlugin[];
  spell: MilkdownPlugin[];
  codeBlocks: CodeBlockExtras;
}

const trackerKey = new PluginKey('vaxel-doc-tracker');

/**
 * Records every document the current editor state produced. A flush load builds
 * a fresh state; a report about a document not among these is stale (from the
 * state it replaced) and must not mark the pane dirty (or autosave the untouched
 * file in re-serialised form).
 */
function docTracker(live: { docs: WeakSet<ProseNode> }) {
  return $prose(
    () =>
      new Plugin({
        key: trackerKey,
        state: {
          init: (_config, state) => {
            live.docs = new WeakSet([state.doc]);
            return null;
          },
          apply: (tr, value) => {
            if (tr.docChanged) live.docs.add(tr.doc);
            return value;
          },
        },
      }),
  );
}

const changeKey = new PluginKey('vaxel-change-report');
/** Quiet time after the last edit before a change report. */
export const CHANGE_REPORT_DELAY_MS = 200;

/**
 * Reports the document after edits settle: CHANGE_REPORT_DELAY_MS after the
 * last transaction that changed it (or its stored marks) and was meant for the
 * history, when it differs from the one last reported. The listener plug-in of
 * the kit does the same but also serialises every new state's document for
 * Markdown listeners, a full serialisation on each load that nothing here uses.
 */
export function changeReporter(report: (doc: ProseNode) => void) {
  return $prose(() => {
    let reported: ProseNode | null = null;
    let latest: ProseNode | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const flush = () => {
      timer = undefined;
      const doc = latest;
      latest = null;
      if (!doc) return;
      if (reported && !reported.eq(doc)) report(doc);
      reported = doc;
    };
    return new Plugin({
      key: changeKey,
      view: () => ({
        destroy: () => {
          clearTimeout(timer);
          timer = undefined;
        },
      }),
      state: {
        init: (_config, state) => {
          reported = state.doc;
          return null;
        },
        apply: (tr, value) => {
          if (!(tr.docChanged || tr.storedMarksSet) || tr.getMeta('addToHistory') === false) return value;
          latest = tr.doc;
          clearTimeout(timer);
          timer = setTimeout(flush, CHANGE_REPORT_DELAY_MS);
          return value;
        },
      },
    });
  });
}

const LIST_LABELS = { checked: '☑', unchecked: '☐', bullet: '•' };

/** Builds and mounts the editor of one pane. */
export async function createEditor(host: EditorHost): Promise<Editor> {
  const plugins = host.plugins ?? {};
  const live = { docs: new WeakSet<ProseNode>() };
  const editor = Editor.make()
    .config((ctx) => {
      ctx.set(rootCtx, host.root);
      ctx.set(defaultValueCtx, '');
      ctx.set(historyProviderConfig.key, { newGroupDelay: 250 });
      configureFaithfulMarkdown(ctx);
      // The labels are the views' defaults (imageBlock.ts).
      ctx.update(imageBlockConfig.key, (defaults) => ({ ...defaults, onUpload: host.onUpload, proxyDomURL: host.resolveImageUrl }));
      ctx.update(inlineImageConfig.key, (defaults) => ({ ...defaults, onUpload: host.onUpload, proxyDomURL: host.resolveImageUrl }));
      // The last block decides, not the group around it.
      ctx.update(trailingConfig.key, (defaults) => ({
        ...defaults,
        // Nothing is appended to the first part of a document still loading: the rest goes there.
        shouldAppend: (last, state) => !loadingRest(state) && defaults.shouldAppend(isGroup(last) ? last!.lastChild : last, state),
      }));
      ctx.update(uploadConfig.key, (defaults) => ({ ...defaults, uploader: host.uploadImages }));
      ctx.update(listItemBlockConfig.key, (defaults) => ({
        ...defaults,
        renderLabel: ({ label, listType, checked }) => {
          if (checked === true) return LIST_LABELS.checked;
          if (checked === false) return LIST_LABELS.unchecked;
          return listType === 'bullet' ? LIST_LABELS.bullet : label;
        },
      }));
    })
    // Before the presets' keys: Backspace and Delete at a group's edge join the groups first.
    .use(blockGroupsPlugin)
    .use(progressiveLoadPlugin)
    .use(commonmarkPlugins)
    .use(gfm)
    // After the presets: the first block type stays the default one.
    .use(blockGroupSchema)
    .use(blockSourcePlugins({ blocks: openedBlocks, flatten: ungroupedDocument }))
    .use(plugins.alerts ?? [])
    .use(hiddenComments)
    .use(history)
    .use(
      changeReporter((doc) => {
        if (!live.docs.has(doc)) return;
        host.onChange(doc, () => editor.ctx.get(serializerCtx)(doc));
      }),
    )
    .use(deferredCodeBlocks(plugins.codeBlocks))
    .use([listItemBlockConfig, listItemView])
    .use([remarkImageBlockPlugin, imageBlockSchema, imageBlockConfig, inlineImageConfig].flat())
    .use(deferredImageViews)
    .use(upload)
    .use(plugins.editing ?? [])
    .use(gapCursorPlugin)
    .use(plugins.math ?? [])
    .use(plugins.search ?? [])
    .use(plugins.spell ?? [])
    .use(trailing)
    .use(docTracker(live))
    .use(frontMatterFollower((front) => host.onFrontMatter?.(front)))
    .use(lazyBlocks);
  await editor.create();
  showBrokenPictures(host.root, (img) => pictureLabel(editorView(editor), img));
  installLazyBlockViews(editorView(editor));
  leaveRestTablesAsRead(editorView(editor));
  rememberEditorView(editorView(editor));
  return editor;
}

/** A picture's alternative text, else its path in the document, else what the element holds. */
function pictureLabel(view: ReturnType<typeof editorView>, img: HTMLImageElement): string {
  try {
    const pos = view.posAtDOM(img, 0);
    for (const at of [pos, pos - 1]) {
      const node = at >= 0 ? view.state.doc.nodeAt(at) : null;
      if (node && /image/.test(node.type.name)) {
        const alt = typeof node.attrs.alt === 'string' ? node.attrs.alt.trim() : '';
        // An image block's alternative text may be its width ratio ("0.50").
        if (alt && !/^\d*\.?\d+$/.test(alt)) return alt;
        return String(node.attrs.src ?? '');
      }
    }
  } catch {
    // Not inside the document (a preview): the element's own text serves.
  }
  return img.alt || img.getAttribute('src') || '';
}

/** The editor's ProseMirror view. */
export function editorView(editor: Editor) {
  return editor.ctx.get(editorViewCtx);
}
