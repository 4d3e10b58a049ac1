// What an export left out, for its closing notice: pieces that could not be
// drawn, and pictures that could not be used (the export shows each one's
// description in its place). Every export names them the same way.
import { describeFailures, type PieceFailure } from './pieces';

/** At most this many pictures are named; the rest are counted. */
const NAMED_PICTURES = 5;
const PICTURE_NAME_CHARS = 60;

/** "pictures left out: …" naming each by its path in the document, or "" when none was. */
export function describeLeftOutPictures(pictures: readonly string[]): string {
  if (pictures.length === 0) return '';
  const shorten = (p: string) => (p.length > PICTURE_NAME_CHARS ? `${p.slice(0, PICTURE_NAME_CHARS)}…` : p);
  const named = pictures.slice(0, NAMED_PICTURES).map((p) => `"${shorten(p)}"`).join(', ');
  const more = pictures.length - NAMED_PICTURES;
  return `pictures left out: ${named}${more > 0 ? ` and ${more} more` : ''}`;
}

/** The closing notice of an export: `message`, then what was left out in parentheses. */
export function exportNotice(message: string, failed: readonly PieceFailure[], leftOutPictures: readonly string[] = []): string {
  const notes = [describeFailures([...failed]), describeLeftOutPictures(leftOutPictures)].filter(Boolean);
  return notes.length > 0 ? `${message} (${notes.join('; ')})` : message;
}
