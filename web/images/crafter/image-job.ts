// Running a crafter job on OpenRouter: its images endpoint or a chat-style
// image call. Failures carry the HTTP status and the crafter's own texts.

import { ProviderError } from '../../providers/provider-errors';
import { openRouterBase } from '../../providers/provider-hosts';
import { postJson, responseError, type ProviderTarget } from '../../providers/provider-requests';
import type { CrafterApi, JobRequest } from './crafter-rules';

export interface JobResult {
  dataUrl: string;
  costUsd: number | null;
  secs: number;
}

const MESSAGE_LIMIT = 300;

function providerMessage(body: string): string {
  try {
    const v = JSON.parse(body) as Record<string, unknown>;
    const e = v?.error;
    const text = (e && typeof e === 'object' ? (e as Record<string, unknown>).message : e) ?? v?.message;
    if (typeof text === 'string' && text) return text;
  } catch {
    // Not JSON: the body itself says what went wrong.
  }
  return body;
}

export function jobErrorText(status: number, body: string): string {
  if (status === 401) return 'OpenRouter rejected the key (401). Check Settings.';
  if (status === 402) return 'OpenRouter is out of credits (402). Top up, or run this job manually.';
  if (status === 429) return 'OpenRouter rate limit (429). Wait a moment and retry.';
  return `${status}: ${providerMessage(body).slice(0, MESSAGE_LIMIT)}`;
}

/** The body of each API; the chat one asks for image output, without which it may answer in text only. */
export function jobBody(api: CrafterApi, r: JobRequest): Record<string, unknown> {
  if (api === 'images') {
    return { model: r.model, prompt: r.prompt, size: `${r.width}x${r.height}`, ...(r.images.length ? { image_references: r.images } : {}) };
  }
  const content = [{ type: 'text', text: r.prompt }, ...r.images.map((url) => ({ type: 'image_url', image_url: { url } }))];
  return { model: r.model, modalities: ['image', 'text'], messages: [{ role: 'user', content }], max_tokens: 4000 };
}

const field = (v: unknown, key: string): unknown => (v && typeof v === 'object' ? (v as Record<string, unknown>)[key] : undefined);
const first = (v: unknown): unknown => (Array.isArray(v) ? v[0] : undefined);

function imageOf(api: CrafterApi, answer: unknown): string | undefined {
  if (api === 'images') {
    const b64 = field(first(field(answer, 'data')), 'b64_json');
    return typeof b64 === 'string' && b64 ? `data:image/png;base64,${b64}` : undefined;
  }
  const url = field(field(first(field(field(first(field(answer, 'choices')), 'message'), 'images')), 'image_url'), 'url');
  return typeof url === 'string' && url ? url : undefined;
}

export async function runImageJob(api: CrafterApi, key: string, request: JobRequest, signal?: AbortSignal, now: () => number = Date.now): Promise<JobResult> {
  if (!key.trim()) throw new ProviderError('No OpenRouter key — add one in Settings.', 0);
  const started = now();
  const t: ProviderTarget = { url: `${openRouterBase()}${api === 'images' ? '/images' : '/chat/completions'}`, key, providerName: 'OpenRouter', withStatus: true, signal };
  const res = await postJson(t, jobBody(api, request));
  if (!res.ok) throw await responseError(t, res, jobErrorText);
  let answer: unknown;
  try {
    answer = await res.json();
  } catch {
    throw new ProviderError('OpenRouter returned something that was not JSON.', res.status);
  }
  const dataUrl = imageOf(api, answer);
  if (!dataUrl) throw new ProviderError(api === 'images' ? 'The model returned no image.' : 'The model replied without an image.', res.status);
  // Only the images endpoint's answer carries the charge of the picture.
  const cost = api === 'images' ? field(field(answer, 'usage'), 'cost') : undefined;
  return { dataUrl, costUsd: typeof cost === 'number' ? cost : null, secs: (now() - started) / 1000 };
}
