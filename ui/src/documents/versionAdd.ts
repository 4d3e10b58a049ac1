// Versions go to the history one at a time, in the order they were asked for.
// The native side adds them off its main thread, and two adds for one document
// must not overlap: both would list its versions, and both would prune them.
import { invokeText } from '../bridge';

/** The largest snapshot the version history keeps (a text has at least as many bytes as characters). */
export const HISTORY_MAX_BYTES = 5 * 1024 * 1024;

let queue: Promise<void> = Promise.resolve();

/**
 * Adds `content` as a version of the file at `path`, once the adds asked for
 * before it are done. A text the history would not keep is not sent at all.
 * Failures are ignored: a missing version never stops a save.
 */
export function addVersion(path: string, content: string, force = false): Promise<void> {
  if (content.length > HISTORY_MAX_BYTES) return queue;
  const args = force ? { path, force } : { path };
  queue = queue.then(() => invokeText<null>('history_add', args, 'content', content)).then(
    () => {},
    () => {},
  );
  return queue;
}
