// Images become JPEG data URLs through a canvas: attached images at most
// 1,024 px on their longer side, and the labelled grid that stitches several
// images into one.

import { IMAGE_MAX_SIDE, IMAGE_QUALITY, fitWithin, gridLayout, isImageFile, keptBatch } from './attachment-rules';

export type Report = (text: string) => void;

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('could not load an attached image'));
    img.src = src;
  });
}

function canvasOf(width: number, height: number): { canvas: HTMLCanvasElement; ctx: CanvasRenderingContext2D } {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('canvas unavailable');
  return { canvas, ctx };
}

async function attachedJpeg(file: Blob): Promise<string> {
  const url = URL.createObjectURL(file);
  try {
    const img = await loadImage(url);
    const size = fitWithin(img.naturalWidth, img.naturalHeight, IMAGE_MAX_SIDE);
    const { canvas, ctx } = canvasOf(size.width, size.height);
    ctx.drawImage(img, 0, 0, size.width, size.height);
    return canvas.toDataURL('image/jpeg', IMAGE_QUALITY);
  } finally {
    URL.revokeObjectURL(url);
  }
}

/** The image files as downsized JPEG data URLs; every image that could be read is kept, up to the limit. */
export async function readImageFiles(files: readonly File[], pending: readonly string[], report: Report): Promise<string[]> {
  const images = files.filter(isImageFile);
  const read = await Promise.all(images.map((f) => attachedJpeg(f).catch(() => undefined)));
  const { kept, problems } = keptBatch(pending.length, read);
  problems.forEach(report);
  return kept;
}

/** One JPEG grid with every image in a labelled cell. */
export async function stitchImages(dataUrls: readonly string[]): Promise<string> {
  const images = await Promise.all(dataUrls.map(loadImage));
  const layout = gridLayout(images.map((img) => ({ width: img.naturalWidth, height: img.naturalHeight })));
  const { canvas, ctx } = canvasOf(layout.width, layout.height);
  ctx.fillStyle = '#181818';
  ctx.fillRect(0, 0, layout.width, layout.height);
  ctx.font = 'bold 18px sans-serif';
  ctx.fillStyle = '#eee';
  layout.cells.forEach((cell, i) => {
    ctx.fillText(cell.label, cell.labelX, cell.labelY);
    ctx.drawImage(images[i], cell.x, cell.y, cell.width, cell.height);
  });
  return canvas.toDataURL('image/jpeg', IMAGE_QUALITY);
}
