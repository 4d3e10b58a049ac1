import { execFileSync } from 'node:child_process';
import { defineConfig } from 'vitest/config';

// Seven hex digits of the commit the page is built from, shown after the version.
function buildId(): string {
  try {
    const id = execFileSync('git', ['rev-parse', '--short=7', 'HEAD'], { encoding: 'utf8' }).trim();
    return /^[0-9a-f]{7}$/.test(id) ? id : '0000000';
  } catch {
    return '0000000';
  }
}

// The build output is embedded into the executable; the native build chooses where it goes.
export default defineConfig({
  base: '/',
  define: { __BUILD_ID__: JSON.stringify(buildId()) },
  build: {
    outDir: process.env.VAXEL_DIST_DIR ?? 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
    // Fonts and icons stay files: the asset table serves them and the policy admits them.
    assetsInlineLimit: 0,
    // No preloading of a lazily loaded module's chunks: the page's module loader fetches
    // them again instead of taking the preloaded ones, so each came through twice.
    modulePreload: false,
  },
  // The formula worker is a module like the page's own scripts.
  worker: { format: 'es' },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
    setupFiles: ['src/testSetup.ts'],
    // Real editors in jsdom: loading a large document in parts takes 10 s alone, and
    // several times that beside the other files on a loaded two-core machine.
    testTimeout: 120000,
  },
});
