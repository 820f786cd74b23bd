// Every symbol the interface's own texts use, and a check, run in a page, of
// which of them the page draws as the missing-glyph box: each is drawn on a
// canvas in the page's own font and compared with a code point no font has.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const WEB = resolve(import.meta.dirname, '../../web');
// Unassigned in Unicode, so every font answers it with its missing-glyph box.
export const NO_GLYPH = '\u0378';

function sources(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === 'node_modules' ? [] : sources(path);
    return /\.(tsx?|css|html)$/.test(entry.name) && !/\.test\./.test(entry.name) ? [path] : [];
  });
}

/** The symbols past the Latin, Greek and Cyrillic blocks, one code point each (joiners and variation selectors left out). */
export function interfaceSymbols() {
  const found = new Set();
  for (const file of sources(WEB)) {
    for (const ch of readFileSync(file, 'utf8')) {
      const code = ch.codePointAt(0);
      if (code >= 0x2000 && code !== 0x200d && code !== 0xfe0f && code !== 0xfe0e) found.add(ch);
    }
  }
  return [...found].sort();
}

/** Page-side source: answers the symbols of `list` drawn exactly like NO_GLYPH in the body's font. */
export const missingGlyphsScript = (list) => `(() => {
  const font = '32px ' + getComputedStyle(document.body).fontFamily;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 48;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  const draw = (ch) => {
    ctx.clearRect(0, 0, 48, 48);
    ctx.font = font;
    ctx.textBaseline = 'top';
    ctx.fillStyle = '#000';
    ctx.fillText(ch, 4, 4);
    return ctx.getImageData(0, 0, 48, 48).data.join(',');
  };
  const box = draw(${JSON.stringify(NO_GLYPH)});
  return ${JSON.stringify(list)}.filter((ch) => draw(ch) === box);
})()`;

/**
 * Fails on any interface symbol the page draws as the missing-glyph box;
 * `evaluate` runs page-side source and answers its value (a browser page or the shell's).
 */
export async function assertEveryGlyphDrawn(evaluate) {
  const symbols = interfaceSymbols();
  assert.ok(symbols.includes('＋') && symbols.includes('🗑'), 'the symbols come from the sources');
  // The check itself tells a code point that has no glyph anywhere.
  assert.deepEqual(await evaluate(missingGlyphsScript(['\u0379', 'A'])), ['\u0379']);
  assert.deepEqual(await evaluate(missingGlyphsScript(symbols)), []);
}
