// Semantic recall: the on-demand documents closest in meaning to the latest
// question are loaded without the model asking. Document vectors are kept for
// the window's life and embedded again only when a document's content changes.

import { cosineSimilarity, embeddingProvider, embedTexts } from '../../providers/embeddings';
import type { ProviderAccess } from '../../models/usable-model';
import { contentSignature } from '../../storage/artifact-rules';
import type { ReferenceDocument } from './reference-documents';

export const SEMANTIC_MATCHES = 2;
export const SEMANTIC_FLOOR = 0.3;
export const NO_KEY_DETAIL = 'skipped — semantic recall needs an API key from either provider';

export interface SemanticDeps {
  log(type: string, detail: string): void;
  warn(message: string, error: unknown): void;
}

export function createSemanticRecall(deps: SemanticDeps) {
  const cache = new Map<string, { signature: string; vector: number[] }>();

  /** The best two documents at similarity 0.3 or more; nothing (with the reason logged or warned) when it cannot run. */
  return async function semanticMatches(
    settings: ProviderAccess & { embeddingModel?: string },
    query: string,
    documents: readonly ReferenceDocument[],
    signal?: AbortSignal,
  ): Promise<ReferenceDocument[]> {
    if (!documents.length || !query.trim()) return [];
    const provider = embeddingProvider(settings);
    if (!provider.key) {
      deps.log('retrieve', NO_KEY_DETAIL);
      return [];
    }
    try {
      const stale = documents.filter((d) => cache.get(d.id)?.signature !== contentSignature(d.content));
      const vectors = await embedTexts(provider.key, provider.model, [...stale.map((d) => `${d.name}\n${d.content}`), query], signal, provider.base);
      stale.forEach((d, i) => cache.set(d.id, { signature: contentSignature(d.content), vector: vectors[i] }));
      const asked = vectors[stale.length];
      const ranked = documents
        .map((d) => ({ d, similarity: cosineSimilarity(cache.get(d.id)!.vector, asked) }))
        .sort((a, b) => b.similarity - a.similarity)
        .slice(0, SEMANTIC_MATCHES)
        .filter((r) => r.similarity >= SEMANTIC_FLOOR);
      if (ranked.length) deps.log('retrieve', ranked.map((r) => `${r.d.name} (${r.similarity.toFixed(2)})`).join(', '));
      return ranked.map((r) => r.d);
    } catch (e) {
      deps.warn('semantic recall failed; the index and recall tags still work', e);
      return [];
    }
  };
}
