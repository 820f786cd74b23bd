// The interface's pulse masks as a PNG reader sees them: well-formed looping
// APNGs whose alpha over time is the pulse the styles promise, and the files
// in web/styles/ are what the generator writes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { crc32, inflateSync } from 'node:zlib';
import { MASKS, opacityMaskPng } from '../opacity-masks.mjs';
import { PNG_SIGNATURE, pngChunks } from '../../fakes/providers/png.mjs';

const STYLES = resolve(import.meta.dirname, '../../../web/styles');

/** The chunks of a PNG, each checked against its CRC. */
function chunks(bytes) {
  assert.deepEqual(bytes.subarray(0, 8), PNG_SIGNATURE, 'the PNG signature');
  const list = pngChunks(bytes);
  for (const c of list) assert.equal(c.crc, crc32(Buffer.concat([Buffer.from(c.type, 'ascii'), c.data])), 'a chunk CRC');
  return list;
}

/** The loop count and each frame's alpha (of its one pixel) and time on screen. */
function frames(bytes) {
  const list = chunks(bytes);
  const animation = list.find((c) => c.type === 'acTL');
  const shown = [];
  for (const c of list) {
    if (c.type === 'fcTL') shown.push({ ms: (1000 * c.data.readUInt16BE(20)) / c.data.readUInt16BE(22) });
    if (c.type === 'IDAT' || c.type === 'fdAT') shown.at(-1).alpha = inflateSync(c.type === 'IDAT' ? c.data : c.data.subarray(4))[4];
  }
  assert.equal(animation.data.readUInt32BE(0), shown.length, 'acTL counts the frames');
  return { plays: animation.data.readUInt32BE(4), shown };
}

const at = (shown, ms) => {
  let t = 0;
  return shown.find((f) => (t += f.ms) > ms).alpha / 255;
};

test('each mask loops for ever through its cycle: full, down to 45 %, and back', () => {
  for (const [file, cycleMs, lowAtMs] of [['pulse-mask.png', 1200, 600], ['blink-mask.png', 1000, 500]]) {
    const bytes = readFileSync(resolve(STYLES, file));
    assert.deepEqual(bytes, opacityMaskPng(MASKS[file]), `${file} is what the generator writes`);
    const { plays, shown } = frames(bytes);
    assert.equal(plays, 0, `${file} loops`);
    assert.equal(shown.reduce((s, f) => s + f.ms, 0), cycleMs, `${file}'s cycle`);
    assert.equal(at(shown, 0), 1, `${file} starts opaque`);
    assert.ok(Math.abs(at(shown, lowAtMs) - 0.45) < 0.01, `${file} is at 45 % at ${lowAtMs} ms`);
    assert.ok(Math.min(...shown.map((f) => f.alpha)) / 255 >= 0.45 - 0.01, `${file} never goes below 45 %`);
  }
});
