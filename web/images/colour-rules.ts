// Colour work on raw RGBA pixels: putting a source's hue and saturation back
// onto a cleaned result (the model's colour drift cannot survive) and the
// per-channel trim. The result's size and alpha always win.

export interface Pixels {
  width: number;
  height: number;
  data: Uint8ClampedArray;
}

const SAMPLE_TARGET = 20_000;
const MIN_GAIN = 0.67;
const MAX_GAIN = 1.5;
const TRIM_TOLERANCE = 0.005;

const luma = (d: Uint8ClampedArray, i: number) => 0.299 * d[i] + 0.587 * d[i + 1] + 0.114 * d[i + 2];
const clamp = (v: number) => (v < 0 ? 0 : v > 255 ? 255 : v);

/** The mean luma over every s-th pixel, s = max(1, ⌊pixels ÷ 20,000⌋). */
export function meanLuma(p: Pixels): number {
  const count = p.width * p.height;
  const step = Math.max(1, Math.floor(count / SAMPLE_TARGET));
  let sum = 0;
  let n = 0;
  for (let px = 0; px < count; px += step, n++) sum += luma(p.data, px * 4);
  return n ? sum / n : 0;
}

export function lumaGain(sourceMean: number, resultMean: number): number {
  if (resultMean === 0) return 1;
  return Math.min(MAX_GAIN, Math.max(MIN_GAIN, sourceMean / resultMean));
}

/** The pixels bilinearly resampled to a size (as a canvas draws a scaled image). */
export function resample(p: Pixels, width: number, height: number): Pixels {
  if (p.width === width && p.height === height) return p;
  const data = new Uint8ClampedArray(width * height * 4);
  const sx = p.width / width;
  const sy = p.height / height;
  for (let y = 0; y < height; y++) {
    const fy = Math.min(p.height - 1, Math.max(0, (y + 0.5) * sy - 0.5));
    const y0 = Math.floor(fy);
    const y1 = Math.min(p.height - 1, y0 + 1);
    const wy = fy - y0;
    for (let x = 0; x < width; x++) {
      const fx = Math.min(p.width - 1, Math.max(0, (x + 0.5) * sx - 0.5));
      const x0 = Math.floor(fx);
      const x1 = Math.min(p.width - 1, x0 + 1);
      const wx = fx - x0;
      const o = (y * width + x) * 4;
      for (let c = 0; c < 4; c++) {
        const at = (xx: number, yy: number) => p.data[(yy * p.width + xx) * 4 + c];
        const top = at(x0, y0) * (1 - wx) + at(x1, y0) * wx;
        const bottom = at(x0, y1) * (1 - wx) + at(x1, y1) * wx;
        data[o + c] = top * (1 - wy) + bottom * wy;
      }
    }
  }
  return { width, height, data };
}

/** The result's detail (its luma, scaled by the mean-luma gain) with the source's chroma, at the result's size. */
export function matchColourPixels(source: Pixels, result: Pixels): Pixels {
  const src = resample(source, result.width, result.height);
  const gain = lumaGain(meanLuma(src), meanLuma(result));
  const out = new Uint8ClampedArray(result.data.length);
  const s = src.data;
  const r = result.data;
  for (let i = 0; i < r.length; i += 4) {
    const y = clamp(luma(r, i) * gain);
    const cb = -0.168736 * s[i] - 0.331264 * s[i + 1] + 0.5 * s[i + 2];
    const cr = 0.5 * s[i] - 0.418688 * s[i + 1] - 0.081312 * s[i + 2];
    out[i] = clamp(y + 1.402 * cr);
    out[i + 1] = clamp(y - 0.344136 * cb - 0.714136 * cr);
    out[i + 2] = clamp(y + 1.772 * cb);
    out[i + 3] = r[i + 3];
  }
  return { width: result.width, height: result.height, data: out };
}

export type Trim = readonly [number, number, number];

export const isNeutralTrim = (t: Trim) => t.every((f) => Math.abs(f - 1) <= TRIM_TOLERANCE);

export function trimPixels(p: Pixels, t: Trim): Pixels {
  const data = new Uint8ClampedArray(p.data.length);
  for (let i = 0; i < p.data.length; i += 4) {
    data[i] = clamp(p.data[i] * t[0]);
    data[i + 1] = clamp(p.data[i + 1] * t[1]);
    data[i + 2] = clamp(p.data[i + 2] * t[2]);
    data[i + 3] = p.data[i + 3];
  }
  return { width: p.width, height: p.height, data };
}
