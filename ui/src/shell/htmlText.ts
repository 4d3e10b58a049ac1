// Text written into HTML, SVG or XML markup, as text or inside a quoted attribute.

/** `text` with the characters that markup would read escaped. */
export function escapeHtmlText(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}
