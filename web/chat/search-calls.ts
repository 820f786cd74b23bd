// Web search: Venice's search endpoint, or an OpenRouter completion whose web
// plug-in is asked only to search and return its citations.

import { asObject, asText } from './json-read';
import { openRouterBase, veniceBase } from './provider-hosts';
import { postProvider } from './provider-requests';
import { ProviderError, providerErrorText, redactKey, veniceErrorText } from './provider-errors';
import type { Citation } from './stream-reader';

const QUERY_MAX = 400;
export const DEFAULT_SEARCH_MODEL = 'z-ai/glm-5.3-flash';

export type VeniceSearchResult = Record<string, unknown> & { url: string };

export async function veniceWebSearch(query: string, key: string, signal?: AbortSignal): Promise<VeniceSearchResult[]> {
  const res = await postProvider(`${veniceBase()}/augment/search`, key, { query: query.slice(0, QUERY_MAX), limit: 8, search_provider: 'brave' }, { signal, providerName: 'Venice' });
  if (!res.ok) throw new ProviderError(redactKey(veniceErrorText(res.status, await res.text().catch(() => '')), key), res.status);
  const results = asObject(await res.json())?.results;
  return Array.isArray(results) ? results.filter((r): r is VeniceSearchResult => typeof asObject(r)?.url === 'string') : [];
}

export async function openRouterWebSearch(query: string, key: string, opts: { model?: string; signal?: AbortSignal } = {}): Promise<Citation[]> {
  const res = await postProvider(
    `${openRouterBase()}/chat/completions`,
    key,
    {
      model: opts.model ?? DEFAULT_SEARCH_MODEL,
      messages: [
        { role: 'system', content: "Search the web for the user's query. Do not answer it and do not summarise. Reply with the single word DONE." },
        { role: 'user', content: query.slice(0, QUERY_MAX) },
      ],
      plugins: [{ id: 'web' }],
      max_tokens: 8,
      stream: false,
    },
    { signal: opts.signal, providerName: 'OpenRouter' },
  );
  if (!res.ok) throw new Error(redactKey(providerErrorText(res.status, await res.text().catch(() => '')), key));
  const choices = asObject(await res.json())?.choices;
  const annotations = asObject(asObject(Array.isArray(choices) ? choices[0] : undefined)?.message)?.annotations;
  const found: Citation[] = [];
  for (const a of Array.isArray(annotations) ? annotations : []) {
    const cite = asObject(asObject(a)?.url_citation) ?? asObject(asObject(a)?.urlCitation);
    const url = asText(cite?.url);
    if (!cite || !url || found.some((c) => c.url === url)) continue;
    found.push({ url, ...(asText(cite.title) !== undefined ? { title: cite.title as string } : {}), ...(asText(cite.content) !== undefined ? { content: cite.content as string } : {}) });
  }
  return found;
}
