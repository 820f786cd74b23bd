// Decoding and encoding pictures in the page: data URLs to RGBA pixels at
// their natural size and back to PNG, and the colour work over them.

import { isNeutralTrim, matchColourPixels, trimPixels, type Pixels, type Trim } from './colour-rules';

export function loadImage(dataUrl: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('The image could not be decoded.'));
    img.src = dataUrl;
  });
}

/** The natural size of an image. */
export async function imageSize(dataUrl: string): Promise<{ w: number; h: number }> {
  const img = await loadImage(dataUrl);
  return { w: img.naturalWidth, h: img.naturalHeight };
}

function canvasOf(width: number, height: number): { canvas: HTMLCanvasElement; ctx: CanvasRenderingContext2D } {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('No drawing surface is available.');
  return { canvas, ctx };
}

export async function decodePixels(dataUrl: string): Promise<Pixels> {
  const img = await loadImage(dataUrl);
  const { ctx } = canvasOf(img.naturalWidth, img.naturalHeight);
  ctx.drawImage(img, 0, 0);
  const { data } = ctx.getImageData(0, 0, img.naturalWidth, img.naturalHeight);
  return { width: img.naturalWidth, height: img.naturalHeight, data };
}

export function encodePng(p: Pixels): string {
  const { canvas, ctx } = canvasOf(p.width, p.height);
  const image = ctx.createImageData(p.width, p.height);
  image.data.set(p.data);
  ctx.putImageData(image, 0, 0);
  return canvas.toDataURL('image/png');
}

export async function matchSourceColour(source: string, result: string): Promise<string> {
  const [src, res] = await Promise.all([decodePixels(source), decodePixels(result)]);
  return encodePng(matchColourPixels(src, res));
}

export async function trimColour(image: string, factors: Trim): Promise<string> {
  if (isNeutralTrim(factors)) return image;
  return encodePng(trimPixels(await decodePixels(image), factors));
}
