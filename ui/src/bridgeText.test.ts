// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { answerText } from './bridge';

describe('a text answer sent as bytes', () => {
  it('decodes across pieces and keeps a byte order mark', async () => {
    const text = '\ufeff# Title\n' + 'é漢😀 '.repeat(300_000);
    const bytes = new TextEncoder().encode(text);
    // Cut inside multi-byte characters, as a stream may deliver them.
    const cuts = [1, 700_001, 1_048_577, bytes.length];
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        let at = 0;
        for (const cut of cuts) {
          controller.enqueue(bytes.slice(at, cut));
          at = cut;
        }
        controller.close();
      },
    });
    expect(await answerText(new Response(body))).toBe(text);
  });
});
