import { defineConfig } from 'vitest/config';
import type { Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { readdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';

// The pages run in Qt WebEngine 6.4 (Chromium 102) as well as current browsers.
const TARGET = 'chrome102';

// Content-security policy, set by a meta tag at build time since the shell's
// document scheme sends no headers of its own. Provider calls in the desktop go
// through the native HTTP facility; the web view's own requests reach the
// account service and the keyless model lists (https), and loopback services
// in local runs.
export const CONTENT_SECURITY_POLICY = [
  "default-src 'self'",
  "script-src 'self' 'wasm-unsafe-eval'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data: blob: https:",
  "media-src 'self' data: blob:",
  "font-src 'self' data:",
  "connect-src 'self' https: wss: http://127.0.0.1:* http://localhost:* ws://127.0.0.1:*",
  "worker-src 'self' blob:",
  "object-src 'none'",
  "base-uri 'self'",
  "form-action 'none'",
].join('; ');

function contentSecurityPolicy(): Plugin {
  return {
    name: 'lq-content-security-policy',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler: () => [
        {
          tag: 'meta',
          attrs: { 'http-equiv': 'Content-Security-Policy', content: CONTENT_SECURITY_POLICY },
          injectTo: 'head-prepend',
        },
      ],
    },
  };
}

// pdf.js loads its image decoders (wasm), standard fonts, character maps and
// colour profile by URL at run time; they ship beside the documents under
// /pdfjs/ so scans and unembedded fonts work without any outside host.
const PDFJS_ASSET_DIRS = ['wasm', 'standard_fonts', 'cmaps', 'iccs'];

function pdfjsAssets(): Plugin {
  const root = resolve(import.meta.dirname, 'node_modules/pdfjs-dist');
  return {
    name: 'lq-pdfjs-assets',
    apply: 'build',
    generateBundle() {
      for (const dir of PDFJS_ASSET_DIRS) {
        for (const file of readdirSync(resolve(root, dir))) {
          if (file.startsWith('LICENSE') || file.endsWith('.js')) continue;
          this.emitFile({ type: 'asset', fileName: `pdfjs/${dir}/${file}`, source: readFileSync(resolve(root, dir, file)) });
        }
      }
    },
  };
}

// The support address the build names, as the interface has it, for the static
// pages beside it (public/site/site.js reads it).
function supportAddress(): Plugin {
  let address = '';
  return {
    name: 'lq-support-address',
    apply: 'build',
    configResolved(config) {
      address = config.env.VITE_SUPPORT_EMAIL || '';
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'site/support.json', source: JSON.stringify({ supportEmail: address }) });
    },
  };
}

export default defineConfig({
  root: import.meta.dirname,
  base: '/',
  plugins: [react(), contentSecurityPolicy(), pdfjsAssets(), supportAddress()],
  build: {
    target: TARGET,
    cssTarget: TARGET,
    outDir: resolve(import.meta.dirname, '../dist'),
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: resolve(import.meta.dirname, 'index.html'),
        sidekick: resolve(import.meta.dirname, 'sidekick.html'),
        anvil: resolve(import.meta.dirname, 'anvil.html'),
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**'],
    // Component tests render real trees; on a loaded machine they take well over
    // the default five seconds without anything being wrong.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    setupFiles: ['testing/setup.ts'],
  },
});
