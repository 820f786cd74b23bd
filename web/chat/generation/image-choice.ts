// What a send does with its images: raw to a model that takes them all, or
// the image choice (stitch into one grid, or have a vision model describe
// them) when the model takes fewer or none.

import type { LiveModel } from '../../models/catalogue';
import { MODEL_CATALOG, maxImagesFor, modelLabel, providerOfModel } from '../../models/catalogue';
import { hasProviderKey, type ProviderAccess } from '../../models/usable-model';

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

/** The catalogue's models that can describe images now: listed with vision, not locked unless armed, with a key. */
export function visionOptions(settings: ProviderAccess & { fableArmed?: boolean }, live: readonly LiveModel[]): string[] {
  const seeing = new Set(live.filter((m) => m.supportsVision === true).map((m) => m.id));
  return MODEL_CATALOG.filter((m) => seeing.has(m.id) && (!m.gated || settings.fableArmed === true) && hasProviderKey(settings, providerOfModel(m.id))).map((m) => m.id);
}

/** The chat's own model when it is one of the options, else the first. */
export const preselectedVision = (options: readonly string[], model: string) => (options.includes(model) ? model : options[0]);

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
export const describingText = (n: number, label: string) => `Describing ${n} ${images(n)} with ${label}…`;
export const describeProgress = (done: number, n: number) => `Describing images… ${done}/${n}`;
export const DESCRIBE_FAILED_TEXT = 'Image description failed.';
export const DESCRIBED_TEXT = '(look at the attached image)';
export const describedNote = (n: number, label: string, description: string) => `\n\n[${n} attached ${images(n)}, described by ${label}:\n${description}]`;
export const describedMeta = (n: number, label: string, chatLabel: string) => `${n} ${images(n)} described by ${label} — ${chatLabel} can't see images directly.`;
