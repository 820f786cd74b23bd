// What a send does with its images: raw to a model that takes them all, or
// the image choice (stitch into one grid, or have a vision model describe
// them) when the model takes fewer or none.

import type { LiveModel } from '../catalogue';
import { maxImagesFor, modelLabel } from '../catalogue';

export const MAX_RAW_IMAGES = 4;

export type ImageRoute = { kind: 'raw' } | { kind: 'choice'; label: string; cap: number; canStitch: boolean; count: number };

/** Raw when the model takes images (listed with vision, or not listed at all) and all of them fit. */
export function imageRoute(modelId: string, live: readonly LiveModel[], count: number): ImageRoute {
  const entry = live.find((m) => m.id === modelId);
  const vision = !entry || entry.supportsVision === true;
  const cap = Math.min(maxImagesFor(modelId), MAX_RAW_IMAGES);
  if (vision && count <= cap) return { kind: 'raw' };
  return { kind: 'choice', label: modelLabel(modelId), cap, canStitch: vision, count };
}

const images = (n: number) => `image${n === 1 ? '' : 's'}`;

/** The two lines of the image choice. */
export function imageChoiceText(route: Extract<ImageRoute, { kind: 'choice' }>): [string, string] {
  if (route.canStitch)
    return [
      `${route.label} accepts only ${route.cap} ${route.cap > 1 ? 'images' : 'image'} per message.`,
      `Stitch all ${route.count} into one labeled grid it can see directly, or have a vision model describe them as text.`,
    ];
  return [`${route.label} can't view images.`, `Describe ${route.count} ${images(route.count)} with a vision model, then send the description to ${route.label}.`];
}

export const noVisionText = (label: string) => `${label} can't view images, and no vision-capable model is available to describe them. Enable one in Settings.`;
export const stitchingText = (n: number) => `Stitching ${n} images into one…`;
export const STITCH_FAILED_TEXT = 'Stitching failed.';
export const STITCHED_TEXT = '(look at the attached images)';
export const stitchedNote = (n: number) =>
  `\n\n[The attached picture is a grid of ${n} separate images, labeled "Image 1"…"Image ${n}". Treat each as its own image.]`;
export const stitchedMeta = (n: number, label: string, max: number) => `${n} images stitched into one grid — ${label} accepts ${max} ${images(max)} per message.`;
