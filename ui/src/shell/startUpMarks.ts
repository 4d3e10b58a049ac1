// Named moments of the page's start, read by bench/startup for its breakdown:
// the first of the page's scripts to run (its fetch and compile are over), the
// entry's own code (every module it imports has run), the first pane built,
// and start-up done.
export const START_UP_MARKS = {
  scriptRuns: 'vaxel-start-script',
  entryRuns: 'vaxel-start-entry',
  paneBuilt: 'vaxel-start-pane',
  done: 'vaxel-start-done',
} as const;

export function markStartUp(moment: keyof typeof START_UP_MARKS): void {
  performance.mark(START_UP_MARKS[moment]);
}
