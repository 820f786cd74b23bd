// Puts the interface's platform modules into a page that did not load them:
// the module is bundled with the interface's own bundler into one classic
// script and evaluated, so tests and benchmarks drive the real TypeScript.
import { pathToFileURL } from 'node:url';
import { join, resolve } from 'node:path';

const WEB = resolve(import.meta.dirname, '../../../web');

/** Script text that sets window[globalName] to the module's exports. */
export async function bundleForPage(modulePath, globalName) {
  const { build } = await import(pathToFileURL(join(WEB, 'node_modules/rolldown/dist/index.mjs')).href);
  const result = await build({
    input: join(WEB, modulePath),
    write: false,
    output: { format: 'iife', name: globalName },
  });
  return result.output[0].code;
}

/** Loads web/<modulePath> into a page driver as window[globalName]. */
export async function loadModule(page, modulePath, globalName) {
  const code = await bundleForPage(modulePath, globalName);
  await page.evaluate(`${code}; window.${globalName} = ${globalName}; true`);
}
