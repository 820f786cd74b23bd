// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { isNeutralTrim, lumaGain, matchColourPixels, meanLuma, trimPixels, type Pixels } from './colour-rules';
import { trimColour } from './canvas-images';

/** A w×h image of one colour, or of the given pixels in order. */
function img(w: number, h: number, ...px: number[][]): Pixels {
  const data = new Uint8ClampedArray(w * h * 4);
  for (let i = 0; i < w * h; i++) data.set(px[i % px.length].length === 4 ? px[i % px.length] : [...px[i % px.length], 255], i * 4);
  return { width: w, height: h, data };
}
const pixel = (p: Pixels, i = 0) => Array.from(p.data.slice(i * 4, i * 4 + 4));
const near = (got: number[], want: number[], tolerance: number) => got.every((v, i) => Math.abs(v - want[i]) <= tolerance);

describe('matchSourceColour', () => {
  const source = img(2, 2, [200, 120, 60], [30, 90, 160], [120, 120, 120], [180, 160, 90]);

  it('a result equal to the source comes back within ±1', () => {
    const out = matchColourPixels(source, source);
    for (let i = 0; i < 4; i++) expect(near(pixel(out, i), pixel(source, i), 1)).toBe(true);
  });

  it('a uniform yellow cast (same luma, warmer hue) comes back to the source within ±2', () => {
    // +10 R, +5 G, −52 B leaves luma where it was: only the chroma drifted.
    const cast = img(2, 2, ...[0, 1, 2, 3].map((i) => { const [r, g, b] = pixel(source, i); return [r + 10, g + 5, b - 52]; }));
    const out = matchColourPixels(source, cast);
    for (let i = 0; i < 4; i++) expect(near(pixel(out, i), pixel(source, i), 2)).toBe(true);
  });

  it.each([
    ['half luma is lifted by the clamped gain of 1.5', [100, 100, 100], [50, 50, 50], [75, 75, 75]],
    ['a darker source lowers it to the 0.67 floor', [20, 20, 20], [200, 200, 200], [134, 134, 134]],
    ['a black result uses gain 1: the source chroma on luma 0', [0, 0, 255], [0, 0, 0], [0, 0, 226]],
  ])('%s', (_, src, res, want) => {
    expect(near(pixel(matchColourPixels(img(1, 1, src), img(1, 1, res))).slice(0, 3), want, 1)).toBe(true);
  });

  it('gain and sampling', () => {
    expect([lumaGain(100, 50), lumaGain(10, 100), lumaGain(80, 0), lumaGain(90, 100)]).toEqual([1.5, 0.67, 1, 0.9]);
    // 40,000 pixels sample every 2nd: the odd ones are never read.
    const striped = img(200, 200, [100, 100, 100], [0, 0, 0]);
    expect(meanLuma(striped)).toBeCloseTo(100, 5);
  });

  it('a 4×4 result against a 2×2 source keeps 4×4 and the result\'s alpha', () => {
    const result = img(4, 4, [120, 120, 120, 77]);
    const out = matchColourPixels(img(2, 2, [200, 60, 60]), result);
    expect([out.width, out.height, out.data.length]).toEqual([4, 4, 64]);
    for (let i = 0; i < 16; i++) expect(pixel(out, i)[3]).toBe(77);
    expect(pixel(out, 5)[0]).toBeGreaterThan(pixel(out, 5)[1]);
  });
});

describe('trimColour', () => {
  it('factors within 0.005 of 1 return the same data URL without decoding it', async () => {
    expect(isNeutralTrim([1, 1, 1.004])).toBe(true);
    expect(isNeutralTrim([1, 1, 1.006])).toBe(false);
    expect(await trimColour('data:image/png;base64,not-even-decoded', [1, 1, 1.004])).toBe('data:image/png;base64,not-even-decoded');
  });

  it.each([
    [[100, 100, 100, 40], [1.3, 1, 0.7], [130, 100, 70, 40]],
    [[200, 10, 0, 255], [1.3, 1, 0.7], [255, 10, 0, 255]],
  ])('%j × %j', (px, t, want) => {
    expect(pixel(trimPixels(img(1, 1, px), t as [number, number, number]))).toEqual(want);
  });
});
