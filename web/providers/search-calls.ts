// Web search: Venice's search endpoint, or an OpenRouter completion whose web
// plug-in is asked only to search and return its citations.

import { addAnnotationCitations, type Citation } from './citations';
import { asObject } from './json-read';
import { openRouterBase, veniceBase } from './provider-hosts';
import { providerErrorText, veniceErrorText } from './provider-errors';
import { postJson, responseError } from './provider-requests';

const QUERY_MAX = 400;
export const DEFAULT_SEARCH_MODEL = 'z-ai/glm-5.3-flash';

export type VeniceSearchResult = Record<string, unknown> & { url: string };

export async function veniceWebSearch(query: string, key: string, signal?: AbortSignal): Promise<VeniceSearchResult[]> {
  const t = { url: `${veniceBase()}/augment/search`, key, providerName: 'Venice', withStatus: true, signal };
  const res = await postJson(t, { query: query.slice(0, QUERY_MAX), limit: 8, search_provider: 'brave' });
  if (!res.ok) throw await responseError(t, res, veniceErrorText);
  const results = asObject(await res.json())?.results;
  return Array.isArray(results) ? results.filter((r): r is VeniceSearchResult => typeof asObject(r)?.url === 'string') : [];
}

export async function openRouterWebSearch(query: string, key: string, opts: { model?: string; signal?: AbortSignal } = {}): Promise<Citation[]> {
  const t = { url: `${openRouterBase()}/chat/completions`, key, providerName: 'OpenRouter', withStatus: false, signal: opts.signal };
  const res = await postJson(t, {
    model: opts.model ?? DEFAULT_SEARCH_MODEL,
    messages: [
      { role: 'system', content: "Search the web for the user's query. Do not answer it and do not summarise. Reply with the single word DONE." },
      { role: 'user', content: query.slice(0, QUERY_MAX) },
    ],
    plugins: [{ id: 'web' }],
    max_tokens: 8,
    stream: false,
  });
  if (!res.ok) throw await responseError(t, res, (status, body) => providerErrorText(status, body));
  const choices = asObject(await res.json())?.choices;
  const found: Citation[] = [];
  addAnnotationCitations(found, asObject(asObject(Array.isArray(choices) ? choices[0] : undefined)?.message)?.annotations, ['title', 'content']);
  return found;
}
