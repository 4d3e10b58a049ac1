// The once-per-start update check against the maker's feed. Silent on every failure.
import { appVersion, httpFetch, updateFeed } from '../bridge';
import { showToast } from './toast';

export const UPDATE_CONNECT_TIMEOUT_MS = 5000;
export const UPDATE_NOTICE_MS = 8000;
const VERSION_PATTERN = /^\d+(\.\d+){0,2}$/;

export interface PendingUpdate {
  version: string;
  url: string;
}

let pendingUpdate: PendingUpdate | null = null;

/** The update found at start-up, or null. */
export function getPendingUpdate(): PendingUpdate | null {
  return pendingUpdate;
}

/** Forgets the found update (tests only: the page itself never clears it). */
export function resetPendingUpdateForTests(): void {
  pendingUpdate = null;
}

function versionPieces(version: string): number[] {
  return version.split('.').map((piece) => {
    const match = /^\d+/.exec(piece);
    return match ? Number(match[0]) : 0;
  });
}

/** True when version a is newer than version b, piece by piece; missing pieces count as 0. */
export function isNewerVersion(a: string, b: string): boolean {
  const pa = versionPieces(a);
  const pb = versionPieces(b);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = pa[i] ?? 0;
    const y = pb[i] ?? 0;
    if (x !== y) return x > y;
  }
  return false;
}

/** Asks the feed once whether a newer version exists; never throws, never reports failures. */
export async function checkForUpdate(): Promise<void> {
  try {
    // The product page is the site's own address.
    const { url: feedUrl, sitePrefix } = await updateFeed();
    const response = await httpFetch(feedUrl, UPDATE_CONNECT_TIMEOUT_MS);
    if (!response || response.status < 200 || response.status > 299) return;
    const feed = JSON.parse(response.body) as { version?: unknown; url?: unknown } | null;
    if (!feed || typeof feed.version !== 'string' || !VERSION_PATTERN.test(feed.version)) return;
    const running = await appVersion();
    if (!isNewerVersion(feed.version, running)) return;
    const url = typeof feed.url === 'string' && feed.url.startsWith(sitePrefix) ? feed.url : sitePrefix;
    pendingUpdate = { version: feed.version, url };
    showToast(`Update available: vaxel ${feed.version} (see About)`, 'info', UPDATE_NOTICE_MS);
  } catch {
    // No network, a timeout, a refused scope or a malformed feed: say nothing.
  }
}
