import { describe, expect, it, vi } from 'vitest';
import { openRouterRequestBody, type ChatStreamRequest } from './chat-request';
import { resolveHostPin } from './dispatcher';

// No catalogue entry fixes a host today; the rule must hold for one that does.
vi.mock('../models/catalogue', async (original) => {
  const real = await original<typeof import('../models/catalogue')>();
  return { ...real, catalogHostOf: (id: string) => (id === 'acme/fixed-model' ? 'FixedHost' : real.catalogHostOf(id)) };
});

const req = (over: Partial<ChatStreamRequest>): ChatStreamRequest => ({ model: 'z-ai/glm-5.2', messages: [], apiKey: 'k', ...over });
const price = { prompt: 1, completion: 2 };

describe('OpenRouter routing object', () => {
  it.each([
    ['custom soft pin', { orProviderSort: 'custom', orProviderPin: ' StreamLake ', orProviderPinSoft: true }, { order: ['StreamLake'], allow_fallbacks: true, data_collection: 'deny' }],
    ['custom hard pin', { orProviderSort: 'custom', orProviderPin: 'StreamLake' }, { order: ['StreamLake'], allow_fallbacks: false, data_collection: 'deny' }],
    ['"default" takes the vendor, not the pin', { orProviderSort: 'default', orProviderPin: 'StreamLake' }, { order: ['z-ai'], allow_fallbacks: true, data_collection: 'deny' }],
    ['"default" without a vendor', { model: 'unknownco/x', orProviderSort: 'default' }, { data_collection: 'deny' }],
    ['price', { orProviderSort: 'price' }, { data_collection: 'deny', sort: 'price' }],
    ['throughput', { orProviderSort: 'throughput', orProviderPin: '  ' }, { data_collection: 'deny', sort: 'throughput' }],
    ['custom without a pin', { orProviderSort: 'custom' }, { data_collection: 'deny' }],
    ['a price limit with a host: only that host', { orProviderSort: 'custom', orProviderPin: 'Chutes', orProviderPinSoft: true, orMaxPrice: price },
      { order: ['Chutes'], allow_fallbacks: true, data_collection: 'deny', max_price: price, require_parameters: true, only: ['Chutes'] }],
    ['a price limit without a host', { orProviderSort: 'price', orMaxPrice: price }, { data_collection: 'deny', sort: 'price', max_price: price, require_parameters: true }],
    ['a catalogue host overrides the pin and never falls back', { model: 'acme/fixed-model', orProviderSort: 'custom', orProviderPin: 'Chutes', orProviderPinSoft: true },
      { order: ['FixedHost'], allow_fallbacks: false, data_collection: 'deny' }],
    ['a catalogue host under "default"', { model: 'acme/fixed-model', orProviderSort: 'default' }, { order: ['FixedHost'], allow_fallbacks: false, data_collection: 'deny' }],
    ['a catalogue host with a price limit', { model: 'acme/fixed-model', orProviderSort: 'price', orMaxPrice: price },
      { order: ['FixedHost'], allow_fallbacks: false, data_collection: 'deny', max_price: price, require_parameters: true, only: ['FixedHost'] }],
  ] as [string, Partial<ChatStreamRequest>, unknown][])('%s', (_name, over, provider) => {
    expect(openRouterRequestBody(req(over), false).provider).toEqual(provider);
  });

  it('Routeway requests carry no routing object and no price limit', () => {
    const body = openRouterRequestBody(req({ model: 'glm-5.3-flash-uncensored', orProviderSort: 'custom', orProviderPin: 'Chutes', orMaxPrice: price }), true);
    expect(body).not.toHaveProperty('provider');
    expect(JSON.stringify(body)).not.toContain('max_price');
  });

  it('the settings pin of a catalogue host is that host, hard', () => {
    expect(resolveHostPin({ orProviderSort: 'default', orProviderPins: { 'acme/fixed-model': 'Chutes' } }, 'acme/fixed-model')).toEqual({ host: 'FixedHost', soft: false });
  });
});
