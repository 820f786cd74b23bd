// @vitest-environment node
import { afterEach, describe, expect, it } from 'vitest';
import { createModelCalls, resolveHostPin, routeChatStream, withoutKey, type DispatchSettings } from './dispatcher';
import { defaultSettings, type Settings } from '../storage/settings';
import type { LiveModel } from '../models/catalogue';
import { getLiveModels, invalidateLiveModels } from './live-models';
import { until, useFakeProviders } from './test-fakes';
import { browserStorage } from '../storage/testing/test-storage';
import type { WireTrace } from './wire-trace';

const { openrouter } = useFakeProviders('venice', 'openrouter', 'routeway');
afterEach(() => invalidateLiveModels());

const settings: DispatchSettings = {
  apiKey: 'venice-key', openrouterApiKey: 'or-key', routewayApiKey: 'rw-key',
  orProviderSort: 'custom', orProviderPins: { 'z-ai/glm-5.2': 'StreamLake' }, orProviderPinsSoft: { 'z-ai/glm-5.2': true },
};

function calls(liveModels: (key: string | undefined) => Promise<LiveModel[]> = getLiveModels) {
  const charges: { field: string; id: string; usd: number; key: string }[] = [];
  const failures: unknown[] = [];
  let started = 0;
  let n = 0;
  const api = createModelCalls({
    recordProviderCharge: async (s, field, id, usd) => void charges.push({ field, id, usd, key: s[field] as string }),
    liveModels: (key) => (started++, liveModels(key)),
    onChargeFailed: (e) => failures.push(e),
    newChargeId: () => `charge-${++n}`,
  });
  return { ...api, charges, failures, started: () => started, settled: () => until(() => charges.length + failures.length > 0, 'the charge') };
}
const routing = async () => ((await openrouter.log('/api/v1/chat/completions')).at(-1)!.body as { provider?: unknown }).provider;
const msg = (content: string) => [{ role: 'user', content }];

describe('streamChatCompletion', () => {
  it('a rich OpenRouter reply is returned, charged on the serving key from list prices, and traced redacted', async () => {
    const c = calls();
    let trace: WireTrace | undefined;
    const reply = await c.streamChatCompletion(settings, { model: 'z-ai/glm-5.2', apiKey: '', messages: msg('[fake:rich]'), tools: [{ type: 'function', function: { name: 'lookup' } }], onWire: (t) => (trace = t) });
    expect(reply).toBe('Hello from the fake OpenRouter. This reply arrives in several chunks.');
    await c.settled();
    const [sent] = await openrouter.log('/api/v1/chat/completions');
    expect(sent.headers.authorization).toBe('Bearer or-key');
    expect(trace!.attempts[0].requestHeaders.Authorization).toBe('<redacted>');
    // The charge is the list-price estimate of the reported tokens (GLM 5.2 lists $0.6 in, $2.2 out), not the reported cost.
    const usageLine = trace!.attempts[0].lines.map((l) => l.line).find((l) => l.includes('"usage"'))!;
    const { prompt_tokens, completion_tokens } = JSON.parse(usageLine.slice(6)).usage;
    expect(c.charges).toEqual([{ field: 'openrouterApiKey', id: 'charge-1', key: 'or-key', usd: expect.any(Number) }]);
    expect(c.charges[0].usd).toBeCloseTo((prompt_tokens * 0.6 + completion_tokens * 2.2) / 1e6, 12);
  });

  it('the charge is booked once on the saved key holding the active key, through the storage layer', async () => {
    const { storage, events } = browserStorage('pellin3-charges');
    const card = { id: 'card-1', provider: 'openrouterApiKey' as const, name: 'Work', key: 'or-key', createdAt: 1 };
    const s: Settings = { ...defaultSettings(), ...settings, model: 'z-ai/glm-5.2', savedProviderKeys: [card] };
    await storage.saveSettings(s);
    const booked = createModelCalls<Settings>({ recordProviderCharge: storage.recordProviderCharge, liveModels: getLiveModels, newChargeId: () => 'req-1' });
    await booked.streamChatCompletion(s, { model: 'z-ai/glm-5.2', apiKey: '', messages: msg('[fake:rich]') });
    await until(() => events.some((e) => e.name === 'lumaro-key-usage'), 'the key-usage event');
    const keys = await storage.loadProviderKeys(s);
    const charges = keys.savedProviderKeys!.find((k) => k.id === 'card-1')!.usageCharges!;
    expect(Object.keys(charges)).toEqual(['req-1']);
    expect(charges['req-1'].usd).toBeGreaterThan(0);
  });

  it('a reply that fails after streaming half its text is still charged; one failing before any text is not', async () => {
    const c = calls();
    await expect(c.streamChatCompletion(settings, { model: 'gemma-4-uncensored', apiKey: '', messages: msg('[fake:drop,no-usage]') })).rejects.toThrow(/Venice dropped the connection/);
    await c.settled();
    expect(c.charges[0]).toMatchObject({ field: 'apiKey', key: 'venice-key' });
    const d = calls();
    await expect(d.streamChatCompletion(settings, { model: 'gemma-4-uncensored', apiKey: '', messages: msg('[fake:401]') })).rejects.toThrow('Venice API key was rejected');
    expect(d.started()).toBe(0);
  });

  // At $1 a prompt token and nothing for output, a charge reads back the prompt estimate.
  const perPromptToken = (id: string) => async () => [{ id, name: '', description: '', inputUsdPerM: 1e6, outputUsdPerM: 0 }];
  const picture = `data:image/png;base64,${'A'.repeat(100_000)}`;
  it.each([
    ['an attached picture is left out', [{ role: 'user', content: 'see [fake:drop,no-usage]', images: [picture, 'https://pictures.example/a.png'] }],
      [{ role: 'user', content: 'see [fake:drop,no-usage]', images: ['', 'https://pictures.example/a.png'] }]],
    ['text that merely begins with "data:" is counted whole', [{ role: 'user', content: `data:${'x'.repeat(400)} [fake:drop,no-usage]` }],
      [{ role: 'user', content: `data:${'x'.repeat(400)} [fake:drop,no-usage]` }]],
  ])('after a failure the prompt is estimated from the messages: %s', async (_name, messages, counted) => {
    const c = calls(perPromptToken('gemma-4-uncensored'));
    await expect(c.streamChatCompletion(settings, { model: 'gemma-4-uncensored', apiKey: '', messages })).rejects.toThrow(/dropped the connection/);
    await c.settled();
    expect(c.charges[0].usd).toBe(Math.ceil(JSON.stringify(counted).length / 4));
  });

  it('a model missing from the live list is not charged and raises the charge failure', async () => {
    const c = calls();
    await c.streamChatCompletion(settings, { model: 'someone/unlisted-model', apiKey: '', messages: msg('hi') });
    await c.settled();
    expect(c.charges).toEqual([]);
    expect((c.failures[0] as Error).message).toBe('Usage estimate unavailable: token counts or model prices missing.');
  });

  it('completeToolTurn charges the character estimate of the whole JSON of its request and of its result', async () => {
    // $1 a prompt token and $0.001 an output token: the charge reads back both estimates.
    const c = calls(async () => [{ id: 'glm-5.3-flash-uncensored', name: '', description: '', inputUsdPerM: 1e6, outputUsdPerM: 1e3 }]);
    const messages = [{ role: 'user', content: `data:${'x'.repeat(200)} [fake:tools]` }];
    const tools = [{ type: 'function' as const, function: { name: 'f' } }];
    const result = await c.completeToolTurn(settings, { model: 'glm-5.3-flash-uncensored', apiKey: '', messages, tools });
    expect(result.toolCalls).toHaveLength(1);
    await c.settled();
    expect(c.charges[0]).toMatchObject({ field: 'routewayApiKey', key: 'rw-key' });
    const prompt = Math.ceil(JSON.stringify([messages, tools]).length / 4);
    const completion = Math.ceil(JSON.stringify(result).length / 4);
    expect(c.charges[0].usd).toBeCloseTo(prompt + completion / 1000, 9);
  });
});

describe('routing and host pins', () => {
  it.each([
    [{ ...settings, openrouterApiKey: ' ' }, 'z-ai/glm-5.2', 'GLM 5.2 needs an OpenRouter API key — add one in Settings.'],
    [{ ...settings, openrouterApiKey: 'lq-sealed:v1:b3BlbnMgb24gYW5vdGhlciBkZXZpY2U=' }, 'z-ai/glm-5.2', 'GLM 5.2 needs an OpenRouter API key — add one in Settings.'],
    [{ ...settings, routewayEnabled: false }, 'glm-5.3-flash-uncensored', 'GLM 5.3 Flash Uncensored needs a Routeway API key — add one in Settings.'],
    [{ ...settings, apiKey: '' }, 'gemma-4-uncensored', 'Venice is disabled or has no API key — enable it in Settings.'],
  ])('refuses before any request: %#', async (s, model, text) => {
    await expect(routeChatStream(s, { model, apiKey: '', messages: msg('x') })).rejects.toThrow(text);
    expect(await openrouter.log()).toEqual([]);
  });

  it('a soft custom pin allows fall-backs; a request bringing its own pin gets a hard one; "default" uses the vendor', async () => {
    await routeChatStream(settings, { model: 'z-ai/glm-5.2', apiKey: '', messages: msg('x') });
    expect(await routing()).toEqual({ order: ['StreamLake'], allow_fallbacks: true, data_collection: 'deny' });
    await routeChatStream(settings, { model: 'z-ai/glm-5.2', apiKey: '', messages: msg('x'), orProviderPin: 'Chutes' });
    expect(await routing()).toEqual({ order: ['Chutes'], allow_fallbacks: false, data_collection: 'deny' });
    await routeChatStream(settings, { model: 'z-ai/glm-5.2', apiKey: '', messages: msg('x'), orProviderPin: ' ' });
    expect(await routing()).toEqual({ order: ['StreamLake'], allow_fallbacks: true, data_collection: 'deny' });
    await routeChatStream(settings, { model: 'z-ai/glm-5.2', apiKey: '', messages: msg('x'), orProviderPin: 'Chutes', orProviderPinSoft: true });
    expect(await routing()).toEqual({ order: ['Chutes'], allow_fallbacks: true, data_collection: 'deny' });
    await routeChatStream({ ...settings, orProviderSort: 'default' }, { model: 'google/gemini-3.8-flash', apiKey: '', messages: msg('x') });
    expect(await routing()).toEqual({ order: ['google-ai-studio'], allow_fallbacks: true, data_collection: 'deny' });
    await routeChatStream({ ...settings, orProviderSort: 'price', orProviderPins: {} }, { model: 'x-ai/grok-4.6', apiKey: '', messages: msg('x'), orMaxPrice: { prompt: 1 } });
    expect(await routing()).toEqual({ data_collection: 'deny', sort: 'price', max_price: { prompt: 1 }, require_parameters: true });
  });

  const own = { host: 'StreamLake' };
  it.each([
    ['the settings pin, soft as set', settings, 'z-ai/glm-5.2', undefined, { host: 'StreamLake', soft: true }],
    ['the settings pin, hard as set', { ...settings, orProviderPinsSoft: {} }, 'z-ai/glm-5.2', undefined, { host: 'StreamLake', soft: false }],
    ['no vendor under "default"', { orProviderSort: 'default' }, 'unknownco/x', undefined, undefined],
    ['the vendor under "default"', { orProviderSort: 'default' }, 'google/gemini-3.8-flash', undefined, { host: 'google-ai-studio', soft: true }],
    ['a run\'s own pin under "default"', { orProviderSort: 'default' }, 'google/gemini-3.8-flash', own, { host: 'StreamLake', soft: false }],
    ['a run\'s own pin under "price"', { orProviderSort: 'price' }, 'z-ai/glm-5.3', own, { host: 'StreamLake', soft: false }],
    ['a run\'s own pin over the settings pin', settings, 'z-ai/glm-5.2', { host: 'Chutes' }, { host: 'Chutes', soft: false }],
    ['a blank own pin is none', settings, 'z-ai/glm-5.2', { host: ' ' }, { host: 'StreamLake', soft: true }],
  ])('resolveHostPin: %s', (_, s, model, pin, expected) => {
    expect(resolveHostPin(s as DispatchSettings, model, pin)).toEqual(expected);
  });

  it('a run\'s own pin holds under the default sort: one host, no fall-backs', async () => {
    await routeChatStream({ ...settings, orProviderSort: 'default' }, { model: 'z-ai/glm-5.3', apiKey: '', messages: msg('x'), orProviderPin: 'StreamLake', orMaxPrice: { prompt: 1 } });
    expect(await routing()).toEqual({ order: ['StreamLake'], allow_fallbacks: false, data_collection: 'deny', only: ['StreamLake'], max_price: { prompt: 1 }, require_parameters: true });
  });

  it('withoutKey', () => expect(withoutKey({ a: 1, b: 2 }, 'a')).toEqual({ b: 2 }));
});
