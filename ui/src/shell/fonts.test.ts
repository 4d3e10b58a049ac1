import { describe, expect, it } from 'vitest';
import { FACE_SAMPLE, TEXT_FACES, preloadTextFonts } from './fonts';

describe('preloadTextFonts', () => {
  it('asks for every face of the family with the sample characters', async () => {
    const asked: Array<[string, string | undefined]> = [];
    const fonts = { load: async (font: string, text?: string) => (asked.push([font, text]), []) };
    await preloadTextFonts(fonts, '"Open Sans", sans-serif');
    expect(asked).toEqual(TEXT_FACES.map((face) => [`${face} 16px "Open Sans", sans-serif`, FACE_SAMPLE]));
  });

  it('never holds start-up: failed loads resolve, hanging ones time out, no font set is fine', async () => {
    await preloadTextFonts({ load: () => Promise.reject(new Error('bad font')) }, 'X');
    const started = Date.now();
    await preloadTextFonts({ load: () => new Promise<FontFace[]>(() => {}) }, 'X', 30);
    expect(Date.now() - started).toBeLessThan(1000);
    await preloadTextFonts(undefined, 'X');
  });
});
