// The curated model catalogue: which models the picker offers and which
// provider serves each id. Pure tables and lookups; the providers' live lists
// (prices, context sizes, capabilities) are fetched in live-models.ts.

export type ProviderId = 'venice' | 'openrouter' | 'routeway';

export const PROVIDER_NAMES: Record<ProviderId, string> = {
  venice: 'Venice',
  openrouter: 'OpenRouter',
  routeway: 'Routeway',
};

export interface CatalogModel {
  id: string;
  label: string;
  censorship: 'censored' | 'uncensored';
  /** Absent means Venice. */
  provider?: 'openrouter' | 'routeway';
  /** Maintainers' commentary; never shown. */
  notes: string;
  /** Images allowed per message; 1 when absent. */
  maxImages?: number;
  /** Usable only while `Settings.fableArmed` is true. */
  gated?: boolean;
  /** OpenRouter host fixed for this model: overrides every pin, sent without fall-backs. */
  orProvider?: string;
  /** Measured prompt-cache lifetime, valid up to `cacheTtlMaxTokens` of prompt. */
  cacheTtlMin?: number;
  cacheTtlMaxTokens?: number;
}

/** One entry of a provider's published model list. */
export interface LiveModel {
  id: string;
  name: string;
  description: string;
  maxOutputTokens?: number;
  contextTokens?: number;
  /** Unix seconds when the provider listed the model. */
  catalogCreated?: number;
  inputUsdPerM?: number;
  outputUsdPerM?: number;
  cacheReadUsdPerM?: number;
  supportsTools?: boolean;
  supportsReasoning?: boolean;
  supportsVision?: boolean;
  /** OpenRouter only. */
  reasoningMandatory?: boolean;
}

const or = 'openrouter' as const;
const rw = 'routeway' as const;

// Order matters: the picker lists favourites in it and the usable-model rules search it.
export const MODEL_CATALOG: readonly CatalogModel[] = [
  { id: 'openai/gpt-5.6-sol', label: 'GPT-5.6 Sol', censorship: 'censored', provider: or, notes: '' },
  { id: 'gemma-4-uncensored', label: 'Gemma 4 Uncensored', censorship: 'uncensored', notes: 'Also the default model of voice chats.' },
  { id: 'qwen-3-6-plus', label: 'Qwen 3.6 Plus', censorship: 'uncensored', notes: '' },
  { id: 'olafangensan-glm-4.7-flash-heretic', label: 'GLM 4.7 Flash Heretic', censorship: 'uncensored', notes: '' },
  { id: 'z-ai-glm-5v-turbo', label: 'GLM 5V Turbo', censorship: 'censored', notes: '', maxImages: 10 },
  { id: 'anthropic/claude-fable-5', label: 'Claude Fable 5', censorship: 'censored', provider: or, notes: '' },
  { id: 'anthropic/claude-sonnet-5', label: 'Claude Sonnet 5', censorship: 'censored', provider: or, notes: '' },
  { id: 'anthropic/claude-opus-5', label: 'Claude Opus 5', censorship: 'censored', provider: or, notes: '' },
  { id: 'moonshotai/kimi-k3', label: 'Kimi K3', censorship: 'censored', provider: or, notes: '' },
  { id: 'openai/gpt-5.6-luna', label: 'GPT-5.6 Luna', censorship: 'censored', provider: or, notes: '' },
  { id: 'openai/gpt-5.6-luna-pro', label: 'GPT-5.6 Luna Pro', censorship: 'censored', provider: or, notes: '' },
  { id: 'x-ai/grok-4.6', label: 'Grok 4.6', censorship: 'censored', provider: or, notes: 'Successor of x-ai/grok-4.5.' },
  { id: 'z-ai/glm-5.2', label: 'GLM 5.2', censorship: 'censored', provider: or, notes: 'Default chat model, soft-pinned to StreamLake.' },
  { id: 'z-ai/glm-5.3', label: 'GLM 5.3', censorship: 'censored', provider: or, notes: '' },
  { id: 'google/gemini-3.8-flash', label: 'Gemini 3.8 Flash', censorship: 'censored', provider: or, notes: 'Successor of google/gemini-3.7-flash.', maxImages: 10 },
  { id: 'deepseek/deepseek-v4.1-flash', label: 'DeepSeek V4.1 Flash', censorship: 'censored', provider: or, notes: 'DeepSeek’s own endpoint cannot be pinned (see UNROUTABLE_HOSTS).', maxImages: 10 },
  { id: 'openai/gpt-6-astra', label: 'GPT-6 Astra', censorship: 'censored', provider: or, notes: '', maxImages: 10 },
  { id: 'z-ai/glm-5.3-flash', label: 'GLM 5.3 Flash', censorship: 'censored', provider: or, notes: 'Default model of OpenRouter web searches.', maxImages: 10 },
  { id: 'z-ai/glm-5.3-flashx', label: 'GLM 5.3 FlashX', censorship: 'censored', provider: or, notes: '', maxImages: 10 },
  { id: 'glm-5.3-flash-uncensored', label: 'GLM 5.3 Flash Uncensored', censorship: 'uncensored', provider: rw, notes: '' },
  { id: 'qwen3.8-27b-uncensored', label: 'Qwen3.8 27B Uncensored', censorship: 'uncensored', provider: rw, notes: '', maxImages: 1 },
  { id: 'qwen/qwen3.8-max-0902', label: 'Qwen 3.8 Max', censorship: 'censored', provider: or, notes: 'Successor of qwen/qwen3.8-max.', maxImages: 10 },
  { id: 'aion-labs/aion-3.0', label: 'Aion-3.0', censorship: 'censored', provider: or, notes: 'Prompt cache measured at 30 minutes for prompts up to 50,000 tokens.', cacheTtlMin: 30, cacheTtlMaxTokens: 50000 },
  { id: 'aion-labs/aion-3.0-mini', label: 'Aion-3.0 Mini', censorship: 'censored', provider: or, notes: '' },
];

export const CATALOG_IDS: ReadonlySet<string> = new Set(MODEL_CATALOG.map((m) => m.id));

/** Default chat model of new settings. */
export const DEFAULT_MODEL = 'z-ai/glm-5.2';

/** Built-in host pins of new settings; each is soft. */
export const DEFAULT_HOST_PINS: Readonly<Record<string, string>> = { 'z-ai/glm-5.2': 'StreamLake' };

/** Retired ids and their successors. */
export const RENAMED_MODELS: Readonly<Record<string, string>> = {
  'qwen/qwen3.8-max': 'qwen/qwen3.8-max-0902',
  'google/gemini-3.7-flash': 'google/gemini-3.8-flash',
  'deepseek/deepseek-v4-flash': 'deepseek/deepseek-v4.1-flash',
  'x-ai/grok-4.5': 'x-ai/grok-4.6',
};

/** Never selectable; counted as Routeway so old chats naming it route and report consistently. */
export const WITHDRAWN_MODEL_ID = 'deepseek-v4-flash-vision-exp-uncensored';

export interface UnroutableHostRule {
  prefix: string;
  hosts: readonly string[];
  reason: string;
}

/** Hosts OpenRouter lists but will not route to when pinned. */
export const UNROUTABLE_HOSTS: readonly UnroutableHostRule[] = [
  {
    prefix: 'deepseek/',
    hosts: ['DeepSeek'],
    reason:
      'OpenRouter lists DeepSeek\u2019s own endpoint for this model but returns 404 \u201cNo endpoints found\u201d when it is pinned (verified 2026-07-26, with and without the privacy filter). Pinning it makes every send fail.',
  },
];

/** OpenRouter host name of a model's maker, by the id's author prefix. */
const MODEL_VENDORS: Readonly<Record<string, string>> = {
  'aion-labs': 'aion-labs',
  tencent: 'tencent',
  'z-ai': 'z-ai',
  anthropic: 'anthropic',
  openai: 'openai',
  google: 'google-ai-studio',
  'x-ai': 'xai',
  deepseek: 'deepseek',
  moonshotai: 'moonshotai',
  minimax: 'minimax',
  qwen: 'alibaba',
  xiaomi: 'xiaomi',
};

const CATALOG_BY_ID = new Map(MODEL_CATALOG.map((m) => [m.id, m]));

export function findCatalogModel(id: string): CatalogModel | undefined {
  return CATALOG_BY_ID.get(id);
}

export function canonicalModelId(id: string): string {
  return RENAMED_MODELS[id] ?? id;
}

export function isOpenRouterModel(id: string): boolean {
  const entry = findCatalogModel(id);
  return entry ? entry.provider === 'openrouter' : id.includes('/');
}

export function isWithdrawnModel(id: string): boolean {
  return id === WITHDRAWN_MODEL_ID;
}

export function isRoutewayModel(id: string): boolean {
  return isWithdrawnModel(id) || findCatalogModel(id)?.provider === 'routeway';
}

export function providerOfModel(id: string): ProviderId {
  if (isRoutewayModel(id)) return 'routeway';
  if (isOpenRouterModel(id)) return 'openrouter';
  return 'venice';
}

export function isSelectableModel(id: string, live: readonly Pick<LiveModel, 'id'>[]): boolean {
  if (!id || isWithdrawnModel(id)) return false;
  return CATALOG_IDS.has(id) || live.some((m) => m.id === id);
}

export function isGatedModel(id: string): boolean {
  return findCatalogModel(id)?.gated === true;
}

export function modelLabel(id: string): string {
  return findCatalogModel(id)?.label ?? id;
}

/** The catalogue's label, else the provider's own name for a listed model (without its "Maker: " prefix), else the readable id. */
export function liveModelLabel(id: string, live: readonly Pick<LiveModel, 'id' | 'name'>[]): string {
  const known = findCatalogModel(id)?.label;
  if (known) return known;
  const name = live.find((m) => m.id === id)?.name.replace(/^[^:]*:\s*/, '').trim();
  return name || readableModelId(id);
}

/** An id no list names, as words: "maker/some-model-v2:free" reads "Some Model V2 (free)". */
export function readableModelId(id: string): string {
  const [base = '', variant] = (id.split('/').pop() ?? id).split(':');
  const words = base.split(/[-_\s]+/).filter(Boolean).map((w) => w[0]!.toUpperCase() + w.slice(1));
  return words.length ? `${words.join(' ')}${variant ? ` (${variant})` : ''}` : id;
}

/** Throws when the model is gated and the settings are not armed. */
export function assertModelArmed(settings: { model: string; fableArmed?: boolean }): void {
  if (isGatedModel(settings.model) && settings.fableArmed !== true) {
    throw new Error(`${modelLabel(settings.model)} is locked. Arm it in Settings or pick another model.`);
  }
}

export function maxImagesFor(id: string): number {
  return findCatalogModel(id)?.maxImages ?? 1;
}

export function catalogHostOf(id: string): string | undefined {
  return findCatalogModel(id)?.orProvider;
}

export function unroutableHostReason(modelId: string, host: string): string | undefined {
  const lowered = host.toLowerCase();
  const rule = UNROUTABLE_HOSTS.find(
    (r) => modelId.startsWith(r.prefix) && r.hosts.some((h) => h.toLowerCase() === lowered),
  );
  return rule?.reason;
}

export function modelVendor(id: string): string | undefined {
  const slash = id.indexOf('/');
  if (slash < 0) return undefined;
  return MODEL_VENDORS[id.slice(0, slash)];
}

/** Family a picker row is grouped under: the label's first word ("GPT" for any "GPT-<digit>…"). */
export function modelFamilyLabel(entry: Pick<CatalogModel, 'label'>): string {
  const bare = entry.label.replace(/\s*\([^()]*\)\s*$/, '').trim();
  const first = bare.split(/\s+/)[0] ?? '';
  return /^GPT-\d/.test(first) ? 'GPT' : first;
}
