import { defineConfig } from 'vitest/config';

// The build output is embedded into the executable; the native build chooses where it goes.
export default defineConfig({
  base: '/',
  build: {
    outDir: process.env.VAXEL_DIST_DIR ?? 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
  },
});
