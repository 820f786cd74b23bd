import { defineConfig } from 'vite';
import { resolve } from 'node:path';

// Builds testing/probe.ts into one script that tests inject with Runtime.evaluate.
export default defineConfig({
  root: resolve(import.meta.dirname, '..'),
  logLevel: 'warn',
  publicDir: false,
  // A library build leaves React's environment checks in place.
  define: { 'process.env.NODE_ENV': JSON.stringify('production') },
  build: {
    target: 'chrome102',
    outDir: resolve(import.meta.dirname, '../../build/e2e-probe'),
    emptyOutDir: true,
    lib: { entry: resolve(import.meta.dirname, 'probe.ts'), formats: ['iife'], name: 'LqProbe', fileName: () => 'probe.js' },
  },
});
