// The bar over each cell of the panel's grid, a terminal's or the browser's.

/** A bar button: a symbol shown, `label` as its tooltip and accessible name. */
export function barButton(className: string, text: string, label: string, run: () => void): HTMLButtonElement {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = className;
  button.textContent = text;
  button.title = label;
  button.setAttribute('aria-label', label);
  button.addEventListener('click', run);
  return button;
}
