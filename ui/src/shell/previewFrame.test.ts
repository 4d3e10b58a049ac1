import { describe, expect, it } from 'vitest';
import { createPreviewFrame, setPreviewContent } from './previewFrame';

describe('preview frames', () => {
  it('are sandboxed with no permission at all and show their HTML through srcdoc', () => {
    const frame = createPreviewFrame('<p>x</p><script>parent.hacked = 1</script>');
    expect(frame.getAttribute('sandbox')).toBe('');
    expect(frame.srcdoc).toContain('<p>x</p>');
    expect(frame.hasAttribute('src')).toBe(false);
  });

  it('keep the empty sandbox when their content changes', () => {
    const frame = createPreviewFrame('a');
    frame.setAttribute('sandbox', 'allow-scripts');
    setPreviewContent(frame, 'b');
    expect(frame.getAttribute('sandbox')).toBe('');
    expect(frame.srcdoc).toBe('b');
  });
});
