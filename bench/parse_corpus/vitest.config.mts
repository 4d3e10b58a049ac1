// Runs the corpus comparison in the page tests' environment (jsdom, a real editor).
import { fileURLToPath } from 'node:url';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

export default {
  root: here('../../ui'),
  test: {
    environment: 'jsdom',
    include: [here('./corpus.test.ts')],
    setupFiles: [here('../../ui/src/testSetup.ts')],
    testTimeout: 3_600_000,
  },
};
