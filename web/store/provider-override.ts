// The providers' addresses for this run: under the shell those it was started
// with (loopback fakes in tests), in a browser the `providers` entry of the
// site's `/service-config.json` when a test or local run serves one. Either
// way only loopback addresses may stand in for a provider, so no served file
// can send keyed calls to another host.

import { setProviderHosts, type ProviderHosts } from '../providers/provider-hosts';
import { isNativeShell } from '../platform/bridge';
import { providerHosts } from '../platform/app';

const PROVIDERS = new Set(['venice', 'openrouter', 'routeway']);

const isLoopback = (host: string) => host === 'localhost' || host === '[::1]' || /^127\.\d+\.\d+\.\d+$/.test(host);

/** The entry as hosts, or an error naming what it may not hold. */
export function loopbackProviders(entry: unknown): Partial<ProviderHosts> {
  if (!entry || typeof entry !== 'object' || Array.isArray(entry)) throw new Error('providers must be an object');
  const hosts: Partial<ProviderHosts> = {};
  for (const [name, value] of Object.entries(entry)) {
    if (!PROVIDERS.has(name)) throw new Error(`${name}: not a provider (venice, openrouter, routeway)`);
    let url: URL | undefined;
    try {
      url = typeof value === 'string' ? new URL(value) : undefined;
    } catch {
      url = undefined;
    }
    if (!url || (url.protocol !== 'http:' && url.protocol !== 'https:')) throw new Error(`${name}: not an http or https address`);
    if (!isLoopback(url.hostname)) throw new Error(`${name}: only loopback addresses may stand in for a provider`);
    hosts[name as keyof ProviderHosts] = url.origin;
  }
  return hosts;
}

async function override(): Promise<Partial<ProviderHosts> | null> {
  if (isNativeShell()) return providerHosts();
  const res = await fetch('/service-config.json', { cache: 'no-store' });
  if (!res.ok) return null;
  const providers = ((await res.json()) as { providers?: unknown } | null)?.providers;
  if (providers === undefined) return null;
  try {
    return loopbackProviders(providers);
  } catch (e) {
    console.warn('service-config.json: providers ignored:', (e as Error).message);
    return null;
  }
}

export async function applyProviderOverride(): Promise<void> {
  try {
    const hosts = await override();
    if (hosts) setProviderHosts(hosts);
  } catch {
    // no override: the real hosts stay
  }
}
