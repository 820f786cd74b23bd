// The providers' addresses for this run: under the shell those it was started
// with (loopback fakes in tests), in a browser the `providers` entry of the
// site's `/service-config.json` override when a test or local run serves one.

import { setProviderHosts, type ProviderHosts } from '../providers/provider-hosts';
import { isNativeShell } from '../platform/bridge';
import { providerHosts } from '../platform/app';

async function override(): Promise<Partial<ProviderHosts> | null> {
  if (isNativeShell()) return providerHosts();
  const res = await fetch('/service-config.json', { cache: 'no-store' });
  if (!res.ok) return null;
  const providers = ((await res.json()) as { providers?: unknown } | null)?.providers;
  return providers && typeof providers === 'object' ? (providers as Partial<ProviderHosts>) : null;
}

export async function applyProviderOverride(): Promise<void> {
  try {
    const hosts = await override();
    if (hosts) setProviderHosts(hosts);
  } catch {
    // no override: the real hosts stay
  }
}
