// The native browser view is drawn above the whole page, so it would hide the
// page's own overlays. This watches for them: menus, dialogs (the palette is
// one), notices and the in-page confirmation.

const OVERLAY_IDS = ['context-menu', 'toast', 'theme-list', 'recent-menu'];

/** True while any page overlay is open. */
export function pageOverlayOpen(): boolean {
  for (const id of OVERLAY_IDS) {
    const el = document.getElementById(id);
    if (el && !el.hidden) return true;
  }
  return document.querySelector('dialog[open], body > .confirm-overlay') !== null;
}

/** Calls `changed` with the new state whenever an overlay opens or the last one closes. */
export function watchPageOverlays(changed: (open: boolean) => void): void {
  let open = pageOverlayOpen();
  const check = () => {
    const now = pageOverlayOpen();
    if (now !== open) {
      open = now;
      changed(now);
    }
  };
  // Only the attributes that open and close overlays, and the body's own children
  // (where dialogs and the confirmation are added): typing in the editor never
  // comes here.
  new MutationObserver(check).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['hidden', 'open'] });
  new MutationObserver(check).observe(document.body, { childList: true });
  changed(open);
}
