// Versions go to the history one at a time, in the order they were asked for.
// The native side adds them off its main thread, and two adds for one document
// must not overlap: both would list its versions, and both would prune them.
import { invokeText } from '../bridge';
import { oneAtATime } from '../shell/oneAtATime';
import type { SplicedText } from '../splicedText';

/** The largest snapshot the version history keeps (a text has at least as many bytes as characters). */
export const HISTORY_MAX_BYTES = 5 * 1024 * 1024;

const adds = oneAtATime();

/**
 * Adds `content` as a version of the file at `path`, once the adds asked for
 * before it are done. A text the history would not keep is not sent at all.
 * Failures are ignored: a missing version never stops a save.
 */
export async function addVersion(path: string, content: string | SplicedText, force = false): Promise<void> {
  if (content.length > HISTORY_MAX_BYTES) return;
  const args = force ? { path, force } : { path };
  await adds(() => invokeText<null>('history_add', args, 'content', content.toString())).catch(() => {});
}
