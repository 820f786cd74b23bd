// Text embeddings for semantic recall, and their similarity.

import { asNumber, asObject } from './json-read';
import { openRouterBase, veniceBase } from './provider-hosts';
import { bodyOr, postJson, responseError } from './provider-requests';
import { hasProviderKey, providerKey, type ProviderAccess } from '../models/key-fields';

export interface EmbeddingProvider {
  base: string;
  key: string;
  model: string;
}

const VENICE_EMBEDDING_MODEL = 'text-embedding-bge-m3';
const OPENROUTER_EMBEDDING_MODEL = 'openai/text-embedding-3-small';
const BATCH = 16;

export function embeddingProvider(settings: ProviderAccess & { embeddingModel?: string }): EmbeddingProvider {
  if (hasProviderKey(settings, 'venice')) {
    return { base: veniceBase(), key: providerKey(settings, 'venice'), model: settings.embeddingModel || VENICE_EMBEDDING_MODEL };
  }
  if (hasProviderKey(settings, 'openrouter')) {
    return { base: openRouterBase(), key: providerKey(settings, 'openrouter'), model: OPENROUTER_EMBEDDING_MODEL };
  }
  return { base: veniceBase(), key: '', model: VENICE_EMBEDDING_MODEL };
}

/** One vector per text, in input order; a text the answer does not cover stays an empty vector. */
export async function embedTexts(key: string, model: string, texts: readonly string[], signal?: AbortSignal, base: string = veniceBase()): Promise<number[][]> {
  const out: number[][] = texts.map(() => []);
  for (let offset = 0; offset < texts.length; offset += BATCH) {
    const batch = texts.slice(offset, offset + BATCH);
    const t = { url: `${base}/embeddings`, key, providerName: 'Embedding provider', withStatus: true, signal };
    const res = await postJson(t, { model, input: batch });
    if (!res.ok) throw await responseError(t, res, bodyOr((status) => `Embedding failed (${status})`));
    const data = asObject(await res.json())?.data;
    for (const entry of Array.isArray(data) ? data : []) {
      const e = asObject(entry);
      const index = asNumber(e?.index);
      // An index outside this batch would overwrite another batch's vector.
      if (index === undefined || !Number.isInteger(index) || index < 0 || index >= batch.length) continue;
      if (Array.isArray(e?.embedding)) out[offset + index] = e.embedding.filter((x): x is number => typeof x === 'number');
    }
  }
  return out;
}

export function cosineSimilarity(a: readonly number[], b: readonly number[]): number {
  const n = Math.min(a.length, b.length);
  let dot = 0;
  let na = 0;
  let nb = 0;
  for (let i = 0; i < n; i++) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  return na === 0 || nb === 0 ? 0 : dot / (Math.sqrt(na) * Math.sqrt(nb));
}
