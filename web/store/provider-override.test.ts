import { afterEach, describe, expect, it, vi } from 'vitest';
import { providerHosts, REAL_PROVIDER_HOSTS, resetProviderHosts } from '../providers/provider-hosts';
import { applyProviderOverride } from './provider-override';

// The browser side: the page's /service-config.json names the providers.
function serve(config: unknown) {
  vi.stubGlobal('fetch', vi.fn(async () => new Response(JSON.stringify(config), { status: 200 })));
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  resetProviderHosts();
});

describe("the site's providers entry", () => {
  it('points providers at loopback fakes', async () => {
    serve({ providers: { venice: 'http://127.0.0.1:4100/', openrouter: 'http://localhost:4101', routeway: 'https://[::1]:4102' } });
    await applyProviderOverride();
    expect(providerHosts()).toEqual({
      ...REAL_PROVIDER_HOSTS, venice: 'http://127.0.0.1:4100', openrouter: 'http://localhost:4101', routeway: 'https://[::1]:4102',
    });
  });

  // As in the shell: one bad entry and none of the override holds.
  it.each([
    ['another https host', { venice: 'http://127.0.0.1:4100', openrouter: 'https://keys.example.net' }],
    ['a name that ends like loopback', { venice: 'https://127.0.0.1.example.net' }],
    ['the web deployment', { webDeployment: 'https://elsewhere.example.net' }],
    ['an unknown provider', { mistral: 'http://127.0.0.1:4100' }],
    ['not an address', { venice: 'nowhere' }],
    ['another scheme', { venice: 'ftp://127.0.0.1' }],
  ])('refuses %s', async (_, providers) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    serve({ providers });
    await applyProviderOverride();
    expect(providerHosts()).toEqual(REAL_PROVIDER_HOSTS);
    expect(warn).toHaveBeenCalled();
  });
});
