// Where the providers live. Normal runs use the real HTTPS hosts; tests and
// local runs set an explicit override at start (never from synced settings or
// the data folder). The paths under each host are fixed.

export interface ProviderHosts {
  venice: string;
  openrouter: string;
  routeway: string;
  /** The web deployment, sent to OpenRouter as HTTP-Referer from the desktop. */
  webDeployment: string;
}

export const REAL_PROVIDER_HOSTS: Readonly<ProviderHosts> = {
  venice: 'https://api.venice.ai',
  openrouter: 'https://openrouter.ai',
  routeway: 'https://api.routeway.ai',
  webDeployment: 'https://lumaroquarn.app',
};

/** The providers' public model lists, linked from the picker's details. */
export const PUBLIC_MODEL_LISTS = {
  venice: 'https://venice.ai/models',
  openrouter: 'https://openrouter.ai/models',
  routeway: 'https://routeway.ai/models',
} as const;

let hosts: ProviderHosts = { ...REAL_PROVIDER_HOSTS };

function origin(value: string, field: string): string {
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new Error(`Provider host override for ${field} is not an address: ${value}`);
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') {
    throw new Error(`Provider host override for ${field} must be http or https: ${value}`);
  }
  return url.origin;
}

/** Replaces some hosts (e.g. with the loopback fakes); returns the hosts now in force. */
export function setProviderHosts(override: Partial<ProviderHosts>): ProviderHosts {
  const next = { ...hosts };
  for (const field of Object.keys(override) as (keyof ProviderHosts)[]) {
    const value = override[field];
    if (value !== undefined) next[field] = origin(value, field);
  }
  hosts = next;
  return { ...hosts };
}

/** Reads an override given as JSON text (a launch option or build value): {"venice": "http://127.0.0.1:…", …}. */
export function parseProviderHostOverride(text: string): Partial<ProviderHosts> {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error('Provider host override is not JSON.');
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) throw new Error('Provider host override must be an object.');
  const out: Partial<ProviderHosts> = {};
  for (const [field, value] of Object.entries(parsed)) {
    if (!(field in REAL_PROVIDER_HOSTS)) throw new Error(`Provider host override names an unknown provider: ${field}`);
    if (typeof value !== 'string') throw new Error(`Provider host override for ${field} must be text.`);
    out[field as keyof ProviderHosts] = origin(value, field);
  }
  return out;
}

export function resetProviderHosts(): void {
  hosts = { ...REAL_PROVIDER_HOSTS };
}

export const providerHosts = (): Readonly<ProviderHosts> => hosts;
export const veniceBase = () => `${hosts.venice}/api/v1`;
export const openRouterBase = () => `${hosts.openrouter}/api/v1`;
export const openRouterFrontendBase = () => `${hosts.openrouter}/api/frontend`;
export const openRouterDecisionsUrl = () => `${hosts.openrouter}/api/alpha/decisions`;
export const routewayBase = () => `${hosts.routeway}/v1`;
