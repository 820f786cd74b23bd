#!/usr/bin/env node
// Writes the animated masks that make the interface's steady pulses: a 1×1
// black APNG whose alpha changes frame by frame, looping. Used as a CSS mask,
// the compositor plays it, where a CSS animation would have the page restyle
// its element in every task that reads layout while a reply streams.
//   node tools/dev/opacity-masks.mjs   (rewrites the files in web/styles/)
import { deflateSync } from 'node:zlib';
import { writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { PNG_SIGNATURE, pngChunk } from '../fakes/providers/png.mjs';

const FULL = 255;
/** The alpha of `opacity` (0–1). */
const alphaOf = (opacity) => Math.round(FULL * opacity);

/** Opacity 1 → `low` → 1 over `cycleMs`, eased as a cosine, in `frames` even steps. */
export function pulseFrames(cycleMs, low, frames) {
  return Array.from({ length: frames }, (_, i) => ({ alpha: alphaOf(1 - ((1 - low) * (1 - Math.cos((2 * Math.PI * i) / frames))) / 2), ms: cycleMs / frames }));
}

/** Opacity 1 for the first half of `cycleMs`, `low` for the second. */
export const blinkFrames = (cycleMs, low) => [
  { alpha: FULL, ms: cycleMs / 2 },
  { alpha: alphaOf(low), ms: cycleMs / 2 },
];

/** The masks and their files: the live panel button's icon (1.2 s to 45 % and back) and the streaming cursor's blink. */
export const MASKS = {
  'pulse-mask.png': pulseFrames(1200, 0.45, 24),
  'blink-mask.png': blinkFrames(1000, 0.45),
};

const u32 = (...values) => {
  const b = Buffer.alloc(4 * values.length);
  values.forEach((v, i) => b.writeUInt32BE(v, 4 * i));
  return b;
};

/** A looping 1×1 APNG of black pixels with the frames' alphas, each shown for its `ms`. */
export function opacityMaskPng(frames) {
  const parts = [PNG_SIGNATURE];
  // 1×1, 8 bits per channel, RGBA.
  parts.push(pngChunk('IHDR', Buffer.concat([u32(1, 1), Buffer.from([8, 6, 0, 0, 0])])));
  parts.push(pngChunk('acTL', u32(frames.length, 0)));
  let sequence = 0;
  frames.forEach(({ alpha, ms }, i) => {
    const control = Buffer.alloc(26);
    u32(sequence++, 1, 1, 0, 0).copy(control);
    control.writeUInt16BE(Math.round(ms), 20);
    control.writeUInt16BE(1000, 22);
    // Disposal "none" and blending "source": each frame replaces the pixel.
    parts.push(pngChunk('fcTL', control));
    const pixels = deflateSync(Buffer.from([0, 0, 0, 0, alpha]));
    parts.push(i === 0 ? pngChunk('IDAT', pixels) : pngChunk('fdAT', Buffer.concat([u32(sequence++), pixels])));
  });
  parts.push(pngChunk('IEND', Buffer.alloc(0)));
  return Buffer.concat(parts);
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const dir = resolve(import.meta.dirname, '../../web/styles');
  for (const [name, frames] of Object.entries(MASKS)) writeFileSync(resolve(dir, name), opacityMaskPng(frames));
}
