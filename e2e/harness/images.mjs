// Image facts the capture tests check: a JPEG's size from its frame header,
// and the sizes the program's single-precision fit gives.
import { readFileSync } from 'node:fs';

export function jpegSize(bytes) {
  const b = Buffer.isBuffer(bytes) ? bytes : readFileSync(bytes);
  let i = 2;
  while (i < b.length) {
    if (b[i] !== 0xff) throw new Error('not a JPEG marker');
    const marker = b[i + 1];
    const length = b.readUInt16BE(i + 2);
    if (marker >= 0xc0 && marker <= 0xc3) return { width: b.readUInt16BE(i + 7), height: b.readUInt16BE(i + 5) };
    i += 2 + length;
  }
  throw new Error('no frame header');
}

export const dataUrlBytes = (url) => Buffer.from(url.replace(/^data:image\/jpeg;base64,/, ''), 'base64');

/** The longest side bound as the native side computes it (single precision, truncated). */
export function fittedSize(w, h, side) {
  const f = Math.min(1, Math.fround(side / Math.max(w, h)));
  const boxW = Math.trunc(Math.fround(w * f));
  const boxH = Math.trunc(Math.fround(h * f));
  const r = Math.min(boxW / w, boxH / h);
  return { width: Math.max(1, Math.round(w * r)), height: Math.max(1, Math.round(h * r)) };
}
