import { describe, expect, it, vi } from 'vitest';
import { FACE_SAMPLE, FONT_WAIT_MS, TEXT_FACES, preloadTextFonts } from './fonts';

describe('preloadTextFonts', () => {
  it('asks for every face of the family with the sample characters', async () => {
    const asked: Array<[string, string | undefined]> = [];
    const fonts = { load: async (font: string, text?: string) => (asked.push([font, text]), []) };
    await preloadTextFonts(fonts, '"Open Sans", sans-serif');
    expect(asked).toEqual(TEXT_FACES.map((face) => [`${face} 16px "Open Sans", sans-serif`, FACE_SAMPLE]));
  });

  it('never holds start-up: failed loads resolve, hanging ones time out, no font set is fine', async () => {
    await preloadTextFonts({ load: () => Promise.reject(new Error('bad font')) }, 'X');
    vi.useFakeTimers();
    try {
      let done = false;
      void preloadTextFonts({ load: () => new Promise<FontFace[]>(() => {}) }, 'X').then(() => (done = true));
      await vi.advanceTimersByTimeAsync(FONT_WAIT_MS - 1);
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(done).toBe(true);
    } finally {
      vi.useRealTimers();
    }
    await preloadTextFonts(undefined, 'X');
  });
});
