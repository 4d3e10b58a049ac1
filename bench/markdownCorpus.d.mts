// Types for the page tests that read the corpus too.
export const CORPUS_NODE_MODULES: string[];
export function markdownCorpus(repo: string, options: { maxBytes: number; limit?: number }): string[];
