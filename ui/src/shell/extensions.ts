// Named extension points for features that live in their own modules (sidebar,
// outline, find bar, source mode, images, recovery session, spell checking,
// terminal, browser, HTTP panel, toolbar). Each does nothing until its module
// installs the real operation with `extend`, so the shell and the panes can call
// them unconditionally and in the right order.
import type { MilkdownPlugin } from '@milkdown/kit/ctx';
import type { Editor } from '@milkdown/kit/core';
import type { Schema, Node as ProseNode } from '@milkdown/kit/prose/model';
import type { Pane } from '../editor/pane';
import { invoke, openUrl } from '../bridge';

export interface Extensions {
  // Start-up steps owned by other features.
  initBrowserPane(): void;
  initHttpPanel(): void;
  initTerminalPanel(): void;
  initSidebar(callbacks: SidebarCallbacks): void;
  wirePanelsToPanes(): void;
  buildCommandPalette(): void;
  initToolbar(): void;
  initFindBar(): void;
  readFeatureSwitches(): void;
  applySpellcheck(): void;
  openRecentFolder(): Promise<void>;
  /** Recovery offer; resolves once answered (or when there is nothing to recover). */
  restoreSession(stored?: Promise<string | null>): Promise<void>;
  /** Writes the recovery session now. */
  saveSession(): Promise<void>;
  /** The recovery session at a normal close (the user has answered for every unsaved pane). */
  endSession(): Promise<void>;
  /** Whether the pane's current document differs from its file (decided from the document, not the flag). */
  paneHoldsUnsavedText(pane: Pane): boolean;

  // Pane layer.
  refreshToolbar(): void;
  setOutlineRoot(editorEl: HTMLElement | null): void;
  rebuildOutline(): void;
  markActiveTreeFile(path: string | null): void;
  retargetFindBar(previous: Pane | null): void;
  /** After a pane switched between the rich view and source mode. */
  refreshFindBar(): void;
  /** Opens the find bar searching `query` in the active pane. */
  /** Opens the find bar on a query; with a hit of a folder search, its current match is that hit. */
  openFindWith(query: string, hit?: FolderHit): void;
  /** Closes the find bar (its query stays for F3). */
  closeFindBar(): void;
  onSourceInput(pane: Pane): void;
  hideMarkers(pane: Pane): void;
  toggleSourceMode(pane: Pane, on: boolean): void;
  revokeImageUrls(pane: Pane): void;
  applySpellcheckAttributes(pane: Pane): void;
  attachEditorContextMenu(pane: Pane): void;
  followLink(pane: Pane, event: MouseEvent): void;
  guardMiddleClickPaste(pane: Pane, event: Event): void;

  // Images in documents: the asset store and URL resolution.
  storeImageAsset(pane: Pane, file: File): Promise<string>;
  uploadImages(pane: Pane, files: FileList, schema: Schema): Promise<ProseNode[]>;
  importImagePaths(pane: Pane, paths: string[], schema: Schema): Promise<ProseNode[]>;
  resolveImageUrl(src: string, docPath: string | null): Promise<string> | string;

  // Terminal drops.
  pastePathsIntoTerminal(paths: string[], x: number, y: number): void;
  toggleTerminal(): void;
  /** "Open terminal here" from the sidebar: the current terminal restarts in that folder. */
  openTerminalHere(folder: string): Promise<void>;
  /** Shows or closes the browser pane; with an http(s) address, opens it there. */
  toggleBrowser(url?: string): void;
  /** Opens a web page inside the program (Ctrl+click on a link). */
  openInBrowser(url: string): Promise<void>;
  /** Re-sends the browser pane's bounds after a panel appeared or disappeared. */
  syncBrowserBounds(): void;

  /** Runs an action id from the menu, the toolbar or a key. */
  runAction(id: string): Promise<void>;
}

/** Where a folder search found its query: the line (from 1) and whether letter case counted. */
export interface FolderHit {
  line: number;
  caseSensitive: boolean;
}

export interface SidebarCallbacks {
  onOpenFile(path: string, other: boolean): Promise<void>;
  onOpenMatch(path: string, query: string, other: boolean, hit?: FolderHit): Promise<void>;
  onBeforeDelete(path: string): Promise<void>;
  onOpenTerminal(folder: string): Promise<void>;
  onOpenFileManager(folder: string): Promise<void>;
  onOpenCodeEditor(folder: string): Promise<void>;
}

const nothing = () => {};
const nothingAsync = async () => {};

export const ext: Extensions = {
  initBrowserPane: nothing,
  initHttpPanel: nothing,
  initTerminalPanel: nothing,
  initSidebar: nothing,
  wirePanelsToPanes: nothing,
  buildCommandPalette: nothing,
  initToolbar: nothing,
  initFindBar: nothing,
  readFeatureSwitches: nothing,
  applySpellcheck: nothing,
  openRecentFolder: nothingAsync,
  restoreSession: nothingAsync,
  saveSession: nothingAsync,
  endSession: async () => {
    await invoke('clear_session');
  },
  paneHoldsUnsavedText: (pane) => pane.dirty,
  refreshToolbar: nothing,
  setOutlineRoot: nothing,
  rebuildOutline: nothing,
  markActiveTreeFile: nothing,
  retargetFindBar: nothing,
  refreshFindBar: nothing,
  openFindWith: nothing,
  closeFindBar: nothing,
  onSourceInput: nothing,
  hideMarkers: nothing,
  toggleSourceMode: nothing,
  revokeImageUrls: nothing,
  applySpellcheckAttributes: nothing,
  attachEditorContextMenu: nothing,
  followLink: nothing,
  guardMiddleClickPaste: nothing,
  storeImageAsset: async () => '',
  uploadImages: async () => [],
  importImagePaths: async () => [],
  resolveImageUrl: (src) => src,
  pastePathsIntoTerminal: nothing,
  toggleTerminal: nothing,
  openTerminalHere: nothingAsync,
  toggleBrowser: nothing,
  // Until the browser pane serves it, a followed link opens in the system's browser.
  openInBrowser: async (url) => {
    await openUrl(url);
  },
  syncBrowserBounds: nothing,
  runAction: nothingAsync,
};

/** Installs real operations over the defaults. */
export function extend(parts: Partial<Extensions>): void {
  Object.assign(ext, parts);
}

/**
 * Editor plug-ins of other features, by their place in the editor's plug-in
 * order: `alerts` after the GFM preset, `editing` after upload, `math` after
 * the gap cursor, `search` after math. Filled before the first pane is built.
 */
export const editorPluginSlots: Record<'alerts' | 'editing' | 'math' | 'search' | 'spell', MilkdownPlugin[]> = {
  alerts: [],
  editing: [],
  math: [],
  search: [],
  spell: [],
};

/** Extra CodeMirror extensions for code blocks (find decorations, request lens). */
export const codeBlockExtensionSlots: { find: unknown[]; requestLens: unknown[] } = { find: [], requestLens: [] };

export type { Editor };
