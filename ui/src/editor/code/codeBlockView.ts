// The code block's real view: the kit's CodeMirror block with this program's
// languages, highlighting, keys and preview. CodeMirror and the block's controls
// are a third of the page's script, so this module is loaded apart from the
// page's start (deferredCodeBlocks.ts decides when).
import type { LanguageDescription, LanguageSupport } from '@codemirror/language';
import type { Extension } from '@codemirror/state';
import { CodeMirrorBlock, defaultConfig, type CodeBlockConfig } from '@milkdown/kit/component/code-block';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import type { EditorView, NodeView } from '@milkdown/kit/prose/view';
import { keepCodeBlocksInPlace } from './codeBlockLifetime';
import { codeBlockExtensions, codeBlockLanguages, renderCodePreview } from './codeBlocks';

export type CodeBlockViewFactory = (node: ProseNode, view: EditorView, getPos: () => number | undefined) => NodeView;

/** Finds a block's language by name or alias, as the kit's own block view does. */
class Languages {
  private readonly byAlias = new Map<string, LanguageDescription>();

  constructor(private readonly all: LanguageDescription[]) {
    for (const language of all) for (const alias of language.alias) this.byAlias.set(alias, language);
  }

  getAll() {
    return this.all.map((language) => ({ name: language.name, alias: language.alias }));
  }

  load(name: string): Promise<LanguageSupport | undefined> {
    const language = this.byAlias.get(name.toLowerCase());
    if (!language) return Promise.resolve(undefined);
    return language.support ? Promise.resolve(language.support) : language.load();
  }
}

/** The settings of every code block: the kit's defaults with this program's labels. */
function blockConfig(extra: Extension[]): CodeBlockConfig {
  return {
    ...defaultConfig,
    languages: codeBlockLanguages(),
    extensions: codeBlockExtensions(extra),
    previewLabel: 'Preview',
    previewLoading: 'Rendering diagram...',
    previewToggleButton: (previewOnly: boolean) => (previewOnly ? 'Edit' : 'Hide'),
    renderPreview: renderCodePreview,
    expandIcon: '▾',
    searchIcon: '',
    clearSearchIcon: '✕',
    copyIcon: '',
    copyText: 'Copy',
    searchPlaceholder: 'Search language',
    noResultText: 'No results',
  };
}

/** Makes the view of every code block; `extra` are other features' CodeMirror extensions. */
export function codeBlockViewFactory(extra: Extension[]): CodeBlockViewFactory {
  keepCodeBlocksInPlace();
  const config = blockConfig(extra);
  const languages = new Languages(config.languages);
  type KitLoader = ConstructorParameters<typeof CodeMirrorBlock>[3];
  return (node, view, getPos) => new CodeMirrorBlock(node, view, getPos, languages as unknown as KitLoader, config);
}
