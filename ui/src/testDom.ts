// Shared set-up for the page-logic tests: the pieces of browser behaviour jsdom lacks.

/** Gives jsdom's dialog element the modal methods WebKit has. */
export function installDialogPolyfill(): void {
  const proto = HTMLDialogElement.prototype as unknown as Record<string, unknown>;
  if (typeof proto.showModal !== 'function') {
    proto.showModal = function (this: HTMLDialogElement) {
      this.setAttribute('open', '');
    };
    proto.show = proto.showModal;
  }
  if (typeof proto.close !== 'function') {
    proto.close = function (this: HTMLDialogElement) {
      this.removeAttribute('open');
    };
  }
  if (!Object.getOwnPropertyDescriptor(proto, 'open')) {
    Object.defineProperty(proto, 'open', {
      get(this: HTMLDialogElement) {
        return this.hasAttribute('open');
      },
    });
  }
  const el = HTMLElement.prototype as unknown as Record<string, unknown>;
  if (typeof el.scrollIntoView !== 'function') el.scrollIntoView = () => undefined;
}

/** Lets every pending promise callback run. */
export async function settle(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setTimeout(r, 0));
}

/** The sidebar's markup as the page carries it. */
export const SIDEBAR_MARKUP = `
<div id="app">
  <aside id="sidebar">
    <div class="tabs" role="tablist">
      <button class="tab active" type="button" data-tab="files">File</button>
      <button class="tab" type="button" data-tab="outline">Outline</button>
      <button class="tab" type="button" data-tab="search">Search</button>
    </div>
    <div id="panel-files" class="panel">
      <div id="folder-bar">
        <button id="folder-name" type="button" aria-expanded="false">No folder</button>
        <ul id="recent-menu" role="menu" hidden></ul>
      </div>
      <ul id="tree"><li class="empty">No folder open</li></ul>
    </div>
    <div id="panel-outline" class="panel" hidden><ul id="outline"></ul></div>
    <div id="panel-search" class="panel" hidden>
      <div id="folder-search-bar">
        <input id="folder-search-input" type="search" placeholder="Search in folder" />
        <button id="folder-search-case" type="button" aria-pressed="false">Aa</button>
      </div>
      <div id="folder-search-status"></div>
      <ul id="folder-search-results"></ul>
    </div>
  </aside>
  <div id="sidebar-resizer" role="separator" tabindex="0"></div>
  <main id="panes"></main>
</div>
<div id="context-menu" role="menu" hidden></div>`;
