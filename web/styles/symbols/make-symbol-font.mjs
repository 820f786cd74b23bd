// Writes the interface's symbol font: each symbol its own texts use, cut from
// monochrome Noto families (Noto Emoji for pictographs, Noto Sans Symbols 2,
// Noto Sans Symbols and Noto Sans Math for the rest), with the @font-face rules
// that name the cuts. Run `npm run symbol-font` after adding a symbol to an
// interface text; the glyph checks in e2e/ fail until then.
import { readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import fontverter from 'fontverter';
import { Blob, Face } from 'harfbuzzjs';
import subsetFont from 'subset-font';
import { bundledSymbols } from '../../../e2e/harness/glyphs.mjs';

const HERE = import.meta.dirname;
const require = createRequire(import.meta.url);
// Weights that sit beside the line icons' stroke of 2 on their 24 grid.
const EMOJI = { pkg: '@fontsource/noto-emoji', file: (chunk) => `noto-emoji-${chunk}-500-normal.woff2` };
const SYMBOLS_2 = { pkg: '@fontsource/noto-sans-symbols-2', file: (chunk) => `noto-sans-symbols-2-${chunk}-400-normal.woff2` };
const SYMBOLS = { pkg: '@fontsource-variable/noto-sans-symbols', file: (chunk) => `noto-sans-symbols-${chunk}-wght-normal.woff2`, axes: { wght: 600 } };
const MATH = { pkg: '@fontsource/noto-sans-math', file: (chunk) => `noto-sans-math-${chunk}-400-normal.woff2` };
// Pictographs come from Noto Emoji; its forms of the older symbols are boxed
// like keys, so those come from the symbol families first.
const sourcesFor = (code) => (code >= 0x1f000 ? [EMOJI, SYMBOLS_2] : [SYMBOLS_2, SYMBOLS, MATH, EMOJI]);
// Symbols drawn small in every font that has them, shown larger to read beside the rest.
const ENLARGED = new Set(['⌁', '⑂', '⑃'].map((ch) => ch.codePointAt(0)));
const ENLARGE_BY = '130%';
// Emoji presentation and joiners ride along with the pictographs they follow.
const RIDERS = [0xfe0f, 0x200d];

/** Every cut of a source: its file's bytes and the code points it really has glyphs for. */
async function cutsOf(source) {
  const root = dirname(require.resolve(`${source.pkg}/package.json`));
  const chunks = Object.keys(JSON.parse(readFileSync(join(root, 'unicode.json'), 'utf8')));
  const cuts = [];
  // One at a time: the woff2 decoder does not take overlapping calls.
  for (const chunk of chunks.map((name) => name.replace(/[[\]]/g, ''))) {
    const font = readFileSync(join(root, 'files', source.file(chunk)));
    const has = new Set(new Face(new Blob(await fontverter.convert(font, 'truetype'))).collectUnicodes());
    const name = `${source.pkg.split('/')[1]}-${chunk}`;
    cuts.push({ source, name, font, has, codes: [] }, { source, name: `${name}-large`, font, has, codes: [], size: ENLARGE_BY });
  }
  return cuts;
}

const hex = (code) => 'U+' + code.toString(16);

async function main() {
  const cuts = new Map();
  for (const source of [EMOJI, SYMBOLS_2, SYMBOLS, MATH]) cuts.set(source, await cutsOf(source));
  const left = [];
  for (const ch of bundledSymbols()) {
    const code = ch.codePointAt(0);
    const cut = sourcesFor(code)
      .flatMap((source) => cuts.get(source))
      .find((c) => c.has.has(code) && !!c.size === ENLARGED.has(code));
    if (cut) cut.codes.push(code);
    else left.push(ch);
  }
  for (const file of readdirSync(HERE)) if (file.endsWith('.woff2')) rmSync(join(HERE, file));
  const faces = [];
  for (const cut of [...cuts.values()].flat().filter((c) => c.codes.length)) {
    const codes = [...cut.codes, ...RIDERS.filter((code) => cut.has.has(code))].sort((a, b) => a - b);
    // Each cut keeps its copyright and licence notice (name ids 0, 13 and 14), as the licence asks.
    const options = { targetFormat: 'woff2', preserveNameIds: [0, 13, 14], ...(cut.source.axes && { variationAxes: cut.source.axes }) };
    writeFileSync(join(HERE, `${cut.name}.woff2`), await subsetFont(cut.font, String.fromCodePoint(...codes), options));
    const size = cut.size ? `  size-adjust: ${cut.size};\n` : '';
    faces.push(`@font-face {\n  font-family: 'Quarn Symbols';\n  font-display: block;\n  src: url(./${cut.name}.woff2) format('woff2');\n${size}  unicode-range: ${codes.map(hex).join(',')};\n}\n`);
  }
  const header = '/* Written by make-symbol-font.mjs from the @fontsource Noto families it names (SIL Open Font License 1.1). */\n';
  writeFileSync(join(HERE, 'symbol-faces.css'), header + faces.join('\n'));
  if (left.length) throw new Error(`no bundled font has ${left.join(' ')}`);
}

await main();
