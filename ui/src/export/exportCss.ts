// The stylesheet of an HTML export: the active theme's variables, then fixed rules.

export const EXPORT_THEME_VARIABLES = [
  '--bg', '--fg', '--muted', '--border', '--accent', '--code-bg', '--stripe-bg', '--hl-keyword', '--hl-string',
  '--hl-comment', '--hl-number', '--hl-fn', '--hl-type', '--hl-prop', '--hl-op', '--font-body', '--font-mono',
] as const;

const B = '.markdown-body';
export const EXPORT_STYLESHEET = [
  `${B} * { box-sizing: border-box; }`,
  'html { background: var(--bg); }',
  'body { background: var(--bg); color: var(--fg); font-family: var(--font-body); margin: 0; font-size: 16px; line-height: 1.6; }',
  `${B} { word-wrap: break-word; max-width: 860px; margin: 0 auto; padding: 48px 40px 80px; }`,
  `${B} > :first-child { margin-top: 0; }`,
  `${B} p { margin: 1em 0; }`,
  `${B} h1, ${B} h2, ${B} h3, ${B} h4, ${B} h5, ${B} h6 { margin: 1em 0 .6em; font-weight: 700; line-height: 1.4; }`,
  `${B} h1, ${B} h2 { border-bottom: 1px solid var(--border); padding-bottom: .3em; }`,
  `${B} h1 { font-size: 2.25em; }`,
  `${B} h2 { font-size: 1.75em; }`,
  `${B} h3 { font-size: 1.5em; }`,
  `${B} h4 { font-size: 1.25em; }`,
  `${B} h5 { font-size: 1em; }`,
  `${B} h6 { font-size: 1em; color: var(--muted); }`,
  `${B} a { color: var(--accent); text-decoration: none; }`,
  `${B} a:hover { text-decoration: underline; }`,
  `${B} hr { background: var(--border); border: 0; height: 2px; margin: 2em 0; }`,
  `${B} blockquote { border-left: 4px solid var(--border); color: var(--muted); margin: 1em 0; padding: 0 1em; }`,
  `${B} blockquote > :first-child { margin-top: 0; }`,
  `${B} blockquote > :last-child { margin-bottom: 0; }`,
  `${B} .markdown-alert { --alert: var(--accent); border-left: 4px solid var(--alert); margin: 1em 0; padding: 0 1em; }`,
  `${B} .markdown-alert > :last-child { margin-bottom: 0; }`,
  `${B} .markdown-alert-title { color: var(--alert); margin: .6em 0 .2em; font-weight: 700; }`,
  `${B} .markdown-alert-note { --alert: #4493f8; }`,
  `${B} .markdown-alert-tip { --alert: #3fb950; }`,
  `${B} .markdown-alert-important { --alert: #ab7df8; }`,
  `${B} .markdown-alert-warning { --alert: #d29922; }`,
  `${B} .markdown-alert-caution { --alert: #f85149; }`,
  `${B} ul, ${B} ol { margin: 1em 0; padding-left: 2em; }`,
  `${B} li > p, ${B} li > ul, ${B} li > ol { margin: .25em 0; }`,
  `${B} li:has(> input[type="checkbox"]) { margin-left: -1.4em; list-style: none; }`,
  `${B} li > input[type="checkbox"] { margin-right: .5em; }`,
  `${B} code { background: var(--code-bg); font-family: var(--font-mono); border-radius: 3px; padding: .15em .4em; font-size: .9em; }`,
  `${B} pre { border: 1px solid var(--border); background: var(--code-bg); border-radius: 4px; margin: 1em 0; padding: 12px 16px; font-size: .9em; line-height: 1.45; overflow-x: auto; }`,
  `${B} pre code { font-size: inherit; background: none; padding: 0; }`,
  `${B} table { border-collapse: collapse; margin: 1em 0; }`,
  `${B} th, ${B} td { border: 1px solid var(--border); padding: 6px 13px; }`,
  `${B} th { font-weight: 700; }`,
  `${B} tr:nth-child(2n) td { background: var(--stripe-bg); }`,
  `${B} img { max-width: 100%; }`,
  `${B} .hl-keyword { color: var(--hl-keyword); }`,
  `${B} .hl-string { color: var(--hl-string); }`,
  `${B} .hl-comment { color: var(--hl-comment); font-style: italic; }`,
  `${B} .hl-number { color: var(--hl-number); }`,
  `${B} .hl-fn { color: var(--hl-fn); }`,
  `${B} .hl-type { color: var(--hl-type); }`,
  `${B} .hl-prop { color: var(--hl-prop); }`,
  `${B} .hl-op { color: var(--hl-op); }`,
  `${B} .footnotes { border-top: 1px solid var(--border); color: var(--muted); margin-top: 2em; padding-top: 1em; font-size: .9em; }`,
  `${B} .math-display { text-align: center; margin: 1em 0; display: block; overflow-x: auto; }`,
  `${B} .math svg { max-width: 100%; }`,
  `${B} figure.diagram { text-align: center; margin: 1em 0; }`,
  `${B} figure.diagram svg { max-width: 100%; height: auto; }`,
  '@media print {',
  `  ${B} { max-width: none; padding: 0; }`,
  '  pre, table, blockquote, img { break-inside: avoid; }',
  '  h1, h2, h3, h4, h5, h6 { break-after: avoid; }',
  '}',
].join('\n');

/** The theme's current values followed by the fixed rules. */
export function exportCss(): string {
  const style = getComputedStyle(document.documentElement);
  const vars = EXPORT_THEME_VARIABLES.map((name) => `${name}: ${style.getPropertyValue(name).trim()};`).join(' ');
  return `:root { ${vars} }\n${EXPORT_STYLESHEET}`;
}
