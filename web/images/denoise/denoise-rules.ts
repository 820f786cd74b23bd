// Denoise's models, instructions and texts, and the names of its files.

import { fitFileName } from '../../common/file-names';

export interface DenoiseModel {
  id: string;
  label: string;
  price: number;
  resolution: boolean;
}

export const DENOISE_MODELS: readonly DenoiseModel[] = [
  { id: 'nano-banana-2-edit', label: 'Nano Banana 2 — Venice', price: 0.1, resolution: true },
  { id: 'google/gemini-3.1-flash-image', label: 'Nano Banana 2 — OpenRouter', price: 0.1, resolution: false },
];

export const DENOISE_RESOLUTIONS = ['1K', '2K', '4K'] as const;

export const DENOISE_GENTLE = [
  'Clean this image by removing synthetic AI generation artifacts while preserving the original image.',
  'Remove: speckled noise, white-dot grime, crunchy over-detailed texture, tiling patterns, muddy surface artifacts, compression-like blotches, halos, and unwanted fake micro-detail.',
  'Preserve exactly: composition, subject identity, pose, facial features, hands, clothing, objects, text, logos, colors, lighting, shadows, depth of field, art style, camera angle, framing, and overall mood.',
  'Do not redesign the image. Do not add new details. Do not beautify, stylize, upscale aggressively, sharpen harshly, smooth away intentional texture, or change the scene. Only clean the unwanted artifact layer and return a natural, faithful version of the same image.',
].join('\n\n');

export const DENOISE_STRONGER = [
  'Return this exact image with a clean surface.',
  'Reproduce the content pixel-faithfully: identical composition, framing, and resolution; identical colours and white balance; identical faces, anatomy, materials, and lighting. Reproduce all text, letterforms, numbers, and measurement scales glyph-for-glyph exactly as they already appear — copy them, character for character, including any that look misspelled or unusual.',
  'The single difference from the original is the removal of the artifact layer: speckled noise, crunchy over-detailed texture, tiled patterns, blotchy grain, and fake high-frequency detail.',
].join('\n\n');

export const isOpenRouterDenoise = (m: DenoiseModel) => m.id.includes('/');
export const shortName = (m: DenoiseModel) => m.label.split(' — ')[0];

export const missingKeyText = (m: DenoiseModel) =>
  isOpenRouterDenoise(m) ? 'No OpenRouter API key set — add one in Settings.' : 'No Venice API key set — add one in Settings.';

export const confirmText = (m: DenoiseModel, resolution: string) =>
  `Clean this image with ${shortName(m)} at ${resolution}? This will cost about $${m.price.toFixed(2)}.`;

/** A picked file's name as a stem: only its base name, without its extension or control characters. */
export function fileStem(name: string): string {
  const base = name.split(/[\\/]/).pop() ?? '';
  return base.replace(/\.[^.]*$/, '').replace(/[\0-\x1f]/g, '').trim() || 'image';
}

/** The cleaned image's file name: the stem cut so that the whole name fits the file system. */
export const cleanFileName = (stem: string, at: number | undefined) => fitFileName(stem, `-clean-${at ?? 'draft'}.png`);
