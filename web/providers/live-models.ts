// The providers' published model lists: prices, context sizes, capabilities.
// The Venice list needs the key and goes through the provider transport; the
// OpenRouter and Routeway lists are public and use the web view's own fetch.

import { MODEL_CATALOG, isGatedModel, type LiveModel } from '../models/catalogue';
import type { KeyProvider } from '../models/key-fields';
import { asLenientNumber, asNumber, asObject, asText, perMillion, withoutUndefined as defined, type Json } from './json-read';
import { openRouterBase, routewayBase, veniceBase } from './provider-hosts';
import { veniceErrorText } from './provider-errors';
import { responseError, sendRequest } from './provider-requests';
import { webViewFetch } from './transport';

const flag = (v: unknown) => (typeof v === 'boolean' ? v : undefined);
const listOf = (body: unknown): Json[] => {
  const data = asObject(body)?.data;
  return Array.isArray(data) ? data.map(asObject).filter((e): e is Json => !!e && typeof e.id === 'string') : [];
};
const has = (list: unknown, name: string) => Array.isArray(list) && list.includes(name);

function venicePrice(p: unknown): number | undefined {
  return asNumber(p) ?? asNumber(asObject(p)?.usd);
}

export function mapVeniceModel(e: Json): LiveModel {
  const spec = asObject(e.model_spec) ?? {};
  const pricing = asObject(spec.pricing) ?? {};
  const caps = asObject(spec.capabilities) ?? {};
  return defined({
    id: e.id as string,
    name: asText(spec.name) ?? (e.id as string),
    description: asText(spec.description) ?? '',
    maxOutputTokens: asNumber(spec.maxCompletionTokens),
    catalogCreated: asNumber(e.created),
    contextTokens: asNumber(spec.availableContextTokens),
    inputUsdPerM: venicePrice(pricing.input),
    outputUsdPerM: venicePrice(pricing.output),
    supportsTools: flag(caps.supportsFunctionCalling),
    supportsReasoning: flag(caps.supportsReasoning),
    supportsVision: flag(caps.supportsVision),
  });
}

export function mapOpenRouterModel(e: Json): LiveModel {
  const pricing = asObject(e.pricing) ?? {};
  const reasoning = asObject(e.reasoning);
  return defined({
    id: e.id as string,
    name: asText(e.name) ?? (e.id as string),
    description: asText(e.description) ?? '',
    maxOutputTokens: asNumber(asObject(e.top_provider)?.max_completion_tokens),
    catalogCreated: asNumber(e.created),
    reasoningMandatory: flag(reasoning?.mandatory),
    contextTokens: asNumber(e.context_length),
    inputUsdPerM: perMillion(pricing.prompt),
    outputUsdPerM: perMillion(pricing.completion),
    cacheReadUsdPerM: perMillion(pricing.input_cache_read),
    supportsTools: has(e.supported_parameters, 'tools'),
    supportsReasoning: e.reasoning !== undefined || has(e.supported_parameters, 'reasoning'),
    supportsVision: has(asObject(e.architecture)?.input_modalities, 'image'),
  });
}

export function mapRoutewayModel(e: Json): LiveModel {
  const pricing = asObject(e.pricing) ?? {};
  const caps = asObject(e.capabilities) ?? {};
  const price = (p: unknown) => asLenientNumber(asObject(p)?.price_per_million_t);
  return defined({
    id: e.id as string,
    name: asText(e.name) ?? (e.id as string),
    description: asText(e.description) ?? '',
    catalogCreated: asNumber(e.created),
    contextTokens: asNumber(e.context_length),
    inputUsdPerM: price(pricing.input),
    outputUsdPerM: price(pricing.output),
    cacheReadUsdPerM: price(asObject(asObject(pricing.caching)?.read)),
    supportsTools: flag(caps.function_call) ?? has(e.supported_parameters, 'tools'),
    supportsReasoning: flag(caps.reasoning),
    supportsVision: flag(caps.vision),
  });
}

export async function veniceListModels(key: string): Promise<LiveModel[]> {
  const t = { url: `${veniceBase()}/models?type=text`, key, providerName: 'Venice', withStatus: true };
  const res = await sendRequest(t);
  if (!res.ok) throw await responseError(t, res, veniceErrorText);
  return listOf(await res.json()).map(mapVeniceModel);
}

/** A public list; fails on a non-OK answer so the combined list can ask again later. */
async function publicList(url: string, map: (e: Json) => LiveModel): Promise<LiveModel[]> {
  const res = await webViewFetch(url);
  if (!res.ok) throw new Error(`model list answered HTTP ${res.status}`);
  return listOf(await res.json()).map(map);
}

const fetchOpenRouterList = () => publicList(`${openRouterBase()}/models`, mapOpenRouterModel);
const fetchRoutewayList = () => publicList(`${routewayBase()}/models`, mapRoutewayModel);

export function openRouterListModels(): Promise<LiveModel[]> {
  return fetchOpenRouterList().catch(() => []);
}

export function routewayListModels(): Promise<LiveModel[]> {
  return fetchRoutewayList().catch(() => []);
}

// Each provider's list is held once it has been fetched; a failed one is asked
// again on the next call instead of being held as empty for the whole run. The
// Venice list is held with the key it was fetched with: another key asks again.
interface Held {
  key: string;
  list?: LiveModel[];
  running?: Promise<LiveModel[] | undefined>;
}
let held: Partial<Record<KeyProvider, Held>> = {};

function heldList(name: KeyProvider, key: string, fetchList: () => Promise<LiveModel[]>): Promise<LiveModel[]> {
  if (held[name]?.key !== key) held[name] = { key };
  const entry = held[name]!;
  if (entry.list) return Promise.resolve(entry.list);
  // A list fetched for an entry that was dropped meanwhile is returned but not held.
  entry.running ??= fetchList().then(
    (list) => (held[name] === entry ? (entry.list = list) : list),
    () => {
      delete entry.running;
      return undefined;
    },
  );
  return entry.running.then((list) => list ?? []);
}

/** The combined list: Venice (only with a key), OpenRouter, Routeway; `refresh` names lists to fetch anew. */
export async function getLiveModels(veniceKey: string | undefined, refresh?: readonly KeyProvider[]): Promise<LiveModel[]> {
  if (refresh) invalidateLiveModels(refresh);
  const key = (veniceKey ?? '').trim();
  const veniceList = key ? await heldList('venice', key, () => veniceListModels(key)) : [];
  const openRouter = await heldList('openrouter', '', fetchOpenRouterList);
  const routeway = await heldList('routeway', '', fetchRoutewayList);
  return [...veniceList, ...openRouter, ...routeway];
}

/** Drops the held lists of the providers named (all by default), so the next call fetches them. */
export function invalidateLiveModels(providers: readonly KeyProvider[] = ['venice', 'openrouter', 'routeway']): void {
  for (const name of providers) delete held[name];
}

export async function visionCapableModels(settings: { apiKey?: string; fableArmed?: boolean }): Promise<string[]> {
  const seeing = new Set((await getLiveModels(settings.apiKey)).filter((m) => m.supportsVision === true).map((m) => m.id));
  return MODEL_CATALOG.filter((m) => seeing.has(m.id) && (!isGatedModel(m.id) || settings.fableArmed === true)).map((m) => m.id);
}

export async function pickVisionModel(settings: { apiKey?: string; fableArmed?: boolean }): Promise<string | null> {
  return (await visionCapableModels(settings))[0] ?? null;
}
