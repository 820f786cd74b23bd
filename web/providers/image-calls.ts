// Image generation, editing and upscaling (Venice) and generation through an
// OpenRouter image model. Pictures travel as Base64 without a data-URL prefix.

import { asLenientNumber, asNumber, asObject, asText } from './json-read';
import { openRouterBase, veniceBase } from './provider-hosts';
import { bytesToBase64 } from '../common/base64';
import { ProviderError, providerErrorText, veniceErrorText } from './provider-errors';
import { postJson, responseError } from './provider-requests';

export interface ImageResult {
  image: string;
  balanceUsd?: number;
  costUsd?: number;
}

/** One Venice image request; a failed answer becomes a `ProviderError` with the Venice text. */
async function venicePost(path: string, key: string, body: unknown, signal?: AbortSignal): Promise<Response> {
  const t = { url: `${veniceBase()}${path}`, key, providerName: 'Venice', withStatus: true, signal };
  const res = await postJson(t, body);
  if (!res.ok) throw await responseError(t, res, veniceErrorText);
  return res;
}

function balanceOf(res: Response): { balanceUsd?: number } {
  const usd = asLenientNumber(res.headers.get('x-venice-balance-usd'));
  return usd === undefined ? {} : { balanceUsd: usd };
}

function firstImage(answer: unknown): string | undefined {
  const images = asObject(answer)?.images;
  return Array.isArray(images) ? asText(images[0]) || undefined : undefined;
}

/** A JSON answer's first image, or a binary answer's bytes as Base64. */
async function pictureOf(res: Response, texts: { none: string; unreadable: string; empty: string }): Promise<{ image: string; answer?: unknown }> {
  if ((res.headers.get('content-type') ?? '').includes('application/json')) {
    const answer: unknown = await res.json();
    const image = firstImage(answer);
    if (!image) throw new ProviderError(texts.none, 0);
    return { image, answer };
  }
  let bytes: Uint8Array;
  try {
    bytes = new Uint8Array(await res.arrayBuffer());
  } catch {
    throw new ProviderError(texts.unreadable, 0);
  }
  if (!bytes.length) throw new ProviderError(texts.empty, 0);
  return { image: bytesToBase64(bytes) };
}

export async function veniceGenerateImage(o: {
  apiKey: string; model: string; prompt: string; width: number; height: number; safeMode?: boolean; steps?: number; signal?: AbortSignal;
}): Promise<ImageResult> {
  const body: Record<string, unknown> = { model: o.model, prompt: o.prompt, width: o.width, height: o.height, safe_mode: o.safeMode ?? false, format: 'png', return_binary: false };
  if (o.steps !== undefined) body.steps = o.steps;
  const res = await venicePost('/image/generate', o.apiKey, body, o.signal);
  const image = firstImage(await res.json());
  if (!image) throw new ProviderError('Venice returned no image.', 0);
  return { image, ...balanceOf(res) };
}

export async function veniceEditImage(o: {
  apiKey: string; model: string; image: string; prompt: string; safeMode?: boolean; resolution?: string; signal?: AbortSignal;
}): Promise<ImageResult> {
  const body: Record<string, unknown> = { model: o.model, image: o.image, prompt: o.prompt, safe_mode: o.safeMode ?? false };
  if (o.resolution !== undefined) body.resolution = o.resolution;
  const res = await venicePost('/image/edit', o.apiKey, body, o.signal);
  const { image, answer } = await pictureOf(res, { none: 'Venice returned no edited image.', unreadable: 'Could not read the edited image.', empty: 'Venice returned an empty edited image.' });
  const cost = asNumber(asObject(asObject(answer)?.cost)?.usd);
  return cost === undefined ? { image } : { image, costUsd: cost };
}

export async function veniceUpscaleImage(o: { apiKey: string; image: string; scale: number; signal?: AbortSignal }): Promise<ImageResult> {
  const res = await venicePost('/image/upscale', o.apiKey, { image: o.image, scale: o.scale }, o.signal);
  const { image } = await pictureOf(res, { none: 'Venice returned no upscaled image.', unreadable: 'Could not read the image.', empty: 'Venice returned an empty upscaled image.' });
  return { image, ...balanceOf(res) };
}

const NO_IMAGE = 'That model returned no image. It may not be an image-generation model.';

export async function openRouterGenerateImage(o: { apiKey: string; model: string; prompt: string; images?: string[]; signal?: AbortSignal }): Promise<ImageResult> {
  const content = [{ type: 'text', text: o.prompt }, ...(o.images ?? []).map((url) => ({ type: 'image_url', image_url: { url } }))];
  const t = { url: `${openRouterBase()}/chat/completions`, key: o.apiKey, providerName: 'OpenRouter', withStatus: false, signal: o.signal };
  const res = await postJson(t, { model: o.model, modalities: ['image', 'text'], messages: [{ role: 'user', content }] });
  if (!res.ok) throw await responseError(t, res, (status, body) => providerErrorText(status, body));
  const text = await res.text();
  let answer: unknown;
  try {
    answer = JSON.parse(text);
  } catch {
    throw new Error('OpenRouter returned something that was not JSON.');
  }
  const choices = asObject(answer)?.choices;
  const message = asObject(asObject(Array.isArray(choices) ? choices[0] : undefined)?.message);
  const images = message?.images;
  const url = asText(asObject(asObject(Array.isArray(images) ? images[0] : undefined)?.image_url)?.url);
  if (!url) {
    const said = (asText(message?.content) ?? '').trim();
    throw new Error(said ? `That model replied with text instead of an image: "${said.slice(0, 200)}"` : NO_IMAGE);
  }
  // Only an inline picture can be stored; a link to one would be kept as corrupt image data.
  const comma = url.indexOf(',');
  if (!url.startsWith('data:') || comma < 0 || comma === url.length - 1) throw new Error(NO_IMAGE);
  return { image: url.slice(comma + 1) };
}
