// Every symbol the interface's own texts use, and checks, run in a page, of
// how the page draws them: none as the missing-glyph box (each is drawn on a
// canvas in the page's own font and compared with a code point no font has),
// all in the text's own colour, and the ones the interface bundles a font for
// with ink enough to be seen.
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

// Punctuation, arrows, operators, box drawing, shapes and full-width forms stay
// in the text font; the interface's symbol font draws the rest.
const TEXT_BLOCKS = [[0x2000, 0x206f], [0x2190, 0x22ff], [0x2500, 0x25ff], [0xff00, 0xffef]];

/** The interface's symbols that its bundled symbol font draws. */
export function bundledSymbols() {
  return interfaceSymbols().filter((ch) => !TEXT_BLOCKS.some(([from, to]) => ch.codePointAt(0) >= from && ch.codePointAt(0) <= to));
}

// Where users' and models' own words show (messages, chat titles, typed
// text): these keep the machine's fonts, and their emoji with them
// (web/styles/symbols/symbols.css).
export const USER_TEXT = ['div.md', 'div.plain-text', 'span.chat-title', 'strong.quick-heading-title', 'div.row-menu-title', 'textarea', 'input'];

// A drawn symbol's ink, as a share of its em square, below which it reads as a
// speck beside the line icons.
export const MIN_INK = 0.07;

/**
 * Page-side source: answers, for each symbol of `list` drawn in the body's font
 * (or in `family`) in one colour once the fonts it needs are in, the share of its inked pixels
 * in another colour and its ink as a share of the em square.
 */
export const symbolInkScript = (list, family = null) => `(async () => {
  const px = 40, side = 64, colour = [0, 90, 200];
  const font = px + 'px ' + (${JSON.stringify(family)} ?? getComputedStyle(document.body).fontFamily);
  await document.fonts.load(font, ${JSON.stringify(list.join(''))});
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = side;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  return Object.fromEntries(${JSON.stringify(list)}.map((ch) => {
    ctx.clearRect(0, 0, side, side);
    ctx.font = font;
    ctx.textBaseline = 'top';
    ctx.fillStyle = 'rgb(' + colour + ')';
    ctx.fillText(ch, 8, 8);
    const data = ctx.getImageData(0, 0, side, side).data;
    let ink = 0, solid = 0, off = 0;
    for (let i = 0; i < data.length; i += 4) {
      ink += data[i + 3] / 255;
      if (data[i + 3] < 64) continue;
      solid++;
      if (colour.some((c, k) => Math.abs(data[i + k] - c) > 12)) off++;
    }
    return [ch, { offColour: solid ? +(off / solid).toFixed(3) : 0, ink: +(ink / (px * px)).toFixed(3) }];
  }));
})()`;

/**
 * Fails on any interface symbol the page draws in colours of its own (a colour
 * emoji) rather than the text's, or, among those the symbol font draws, with
 * too little ink to be seen.
 */
export async function assertSymbolsOneSet(evaluate) {
  // The check itself tells a colour emoji (the machine's) from a text glyph.
  const probe = await evaluate(symbolInkScript(['📎', 'A'], "'Noto Color Emoji', 'DejaVu Sans'"));
  assert.ok(probe['📎'].offColour > 0.5 && probe.A.offColour === 0, `the colour probe: ${JSON.stringify(probe)}`);
  const drawn = await evaluate(symbolInkScript(interfaceSymbols()));
  const bundled = new Set(bundledSymbols());
  const wrong = Object.entries(drawn).filter(([ch, { offColour, ink }]) => offColour > 0.02 || (bundled.has(ch) && ink < MIN_INK));
  assert.deepEqual(Object.fromEntries(wrong), {}, 'symbols drawn in colours of their own, or too faint to be seen');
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
