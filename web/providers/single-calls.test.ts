// @vitest-environment node
import { afterEach, describe, expect, it } from 'vitest';
import { cosineSimilarity, embedTexts, embeddingProvider } from './embeddings';
import { openRouterGenerateImage, veniceEditImage, veniceGenerateImage, veniceUpscaleImage } from './image-calls';
import { clearKeyUsage, fetchKeyUsage } from './key-usage';
import { openRouterWebSearch, veniceWebSearch } from './search-calls';
import { veniceListModels } from './live-models';
import { openRouterToolTurn } from './openrouter-client';
import { readTranscription, speakText, speechEndpoint, transcriptionRequest } from './speech';
import { useFakeProviders } from './test-fakes';
import { veniceToolTurn } from './venice-client';

const PNG_BASE64 = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

const { venice, openrouter } = useFakeProviders('venice', 'openrouter', 'routeway');
afterEach(() => clearKeyUsage());

describe('search', () => {
  it('Venice: the query is cut to 400 characters and results without an address are dropped', async () => {
    const results = await veniceWebSearch('q'.repeat(1000), 'vk');
    expect(results.map((r) => r.url)).toEqual(['https://search.example/one', 'https://search.example/two']);
    const [sent] = await venice.log('/api/v1/augment/search');
    expect(sent.body).toEqual({ query: 'q'.repeat(400), limit: 8, search_provider: 'brave' });
    await expect(veniceWebSearch('x', 'fake-401')).rejects.toMatchObject({ status: 401 });
  });

  it('OpenRouter: the web plug-in body, citations de-duplicated by address', async () => {
    const cites = await openRouterWebSearch('weather in Oslo', 'ok');
    expect(cites.map((c) => c.url)).toEqual(['https://search.example/one', 'https://search.example/two']);
    expect(cites[1]).toEqual({ url: 'https://search.example/two', title: 'Second result', content: 'Second result.' });
    const [sent] = await openrouter.log('/api/v1/chat/completions');
    expect(sent.bodyText).toBe(JSON.stringify({
      model: 'z-ai/glm-5.3-flash',
      messages: [
        { role: 'system', content: "Search the web for the user's query. Do not answer it and do not summarise. Reply with the single word DONE." },
        { role: 'user', content: 'weather in Oslo' },
      ],
      plugins: [{ id: 'web' }], max_tokens: 8, stream: false,
    }));
  });
});

describe('images', () => {
  it('Venice generate, edit and upscale: JSON and binary answers, balance and cost', async () => {
    expect(await veniceGenerateImage({ apiKey: 'vk', model: 'm', prompt: 'p', width: 512, height: 512 })).toEqual({ image: PNG_BASE64, balanceUsd: 11.5 });
    expect((await venice.log('/api/v1/image/generate'))[0].body).toEqual({ model: 'm', prompt: 'p', width: 512, height: 512, safe_mode: false, format: 'png', return_binary: false });
    expect(await veniceEditImage({ apiKey: 'vk', model: 'e', image: 'AAA', prompt: 'p' })).toEqual({ image: PNG_BASE64 });
    expect(await veniceEditImage({ apiKey: 'fake-json', model: 'e', image: 'AAA', prompt: 'p' })).toEqual({ image: PNG_BASE64, costUsd: 0.04 });
    expect(await veniceUpscaleImage({ apiKey: 'vk', image: 'AAA', scale: 2 })).toEqual({ image: PNG_BASE64, balanceUsd: 11.5 });
    await expect(veniceUpscaleImage({ apiKey: 'fake-empty-image', image: 'AAA', scale: 2 })).rejects.toThrow('Venice returned an empty upscaled image.');
    await expect(veniceGenerateImage({ apiKey: 'fake-no-image', model: 'm', prompt: 'p', width: 1, height: 1 })).rejects.toMatchObject({ status: 0, message: 'Venice returned no image.' });
  });

  it('OpenRouter: a data URL gives its Base64; an https URL or text fails instead of storing a corrupt image', async () => {
    const req = { apiKey: 'ok', model: 'google/gemini-3.8-flash-image', prompt: 'a red square', images: ['data:image/png;base64,QUJD'] };
    expect(await openRouterGenerateImage(req)).toEqual({ image: PNG_BASE64 });
    expect((await openrouter.log('/api/v1/chat/completions'))[0].body).toEqual({
      model: req.model, modalities: ['image', 'text'],
      messages: [{ role: 'user', content: [{ type: 'text', text: 'a red square' }, { type: 'image_url', image_url: { url: 'data:image/png;base64,QUJD' } }] }],
    });
    await expect(openRouterGenerateImage({ ...req, apiKey: 'fake-image-url' })).rejects.toThrow('That model returned no image. It may not be an image-generation model.');
    await expect(openRouterGenerateImage({ ...req, apiKey: 'fake-image-text' })).rejects.toThrow('That model replied with text instead of an image: "I can only describe it: a small red square."');
    await expect(openRouterGenerateImage({ ...req, apiKey: 'fake-401' })).rejects.toThrow('OpenRouter API key was rejected (401). Check Settings.');
  });
});

describe('embeddings', () => {
  it('40 texts go in batches of 16, 16, 8 and come back in input order; stray indexes are ignored', async () => {
    const texts = Array.from({ length: 40 }, (_, i) => `text number ${i}`);
    const vectors = await embedTexts('fake-bad-index', 'bge', texts, undefined);
    expect((await venice.log('/api/v1/embeddings')).map((r) => (r.body as { input: string[] }).input.length)).toEqual([16, 16, 8]);
    expect(vectors).toHaveLength(40);
    const single = await embedTexts('vk', 'bge', [texts[20]]);
    expect(vectors[20]).toEqual(single[0]);
    expect(vectors.every((v) => v.length === 8)).toBe(true);
  });

  it('provider choice and similarity', () => {
    expect(embeddingProvider({ apiKey: 'v', embeddingModel: 'custom' })).toMatchObject({ key: 'v', model: 'custom', base: `${venice.base}/api/v1` });
    expect(embeddingProvider({ apiKey: 'v', veniceEnabled: false, openrouterApiKey: 'o' })).toMatchObject({ key: 'o', model: 'openai/text-embedding-3-small' });
    expect(embeddingProvider({})).toMatchObject({ key: '', model: 'text-embedding-bge-m3' });
    expect(cosineSimilarity([1, 2, 3], [1, 2, 3])).toBeCloseTo(1, 12);
    expect(cosineSimilarity([1, 2], [0, 0])).toBe(0);
  });
});

describe('key usage', () => {
  it.each([
    ['openrouterApiKey', 'ok', { scope: 'Key allowance', remaining: 7.5, maximum: 10, used: 2.5, expires: '2027-01-31T00:00:00Z' }],
    ['openrouterApiKey', 'fake-no-limit', { scope: 'Account balance', remaining: 14.5 }],
    ['routewayApiKey', 'ok', { scope: 'Account balance', remaining: 4.2 }],
    ['routewayApiKey', 'fake-403', { error: 'Balance access requires a Routeway management key; this does not mean the chat key is invalid.' }],
    ['openrouterApiKey', 'fake-403', { error: 'Usage unavailable (HTTP 403)' }],
    ['apiKey', 'ok', { scope: 'Account balance', remaining: 12.3456, diem: 40.5 }],
    ['apiKey', 'fake-no-balance-headers', { scope: 'Account balance', remaining: 7.25, diem: 3.5 }],
    ['apiKey', 'fake-no-balance-headers,billing-403', { error: 'Venice balance headers are unavailable; billing access returned HTTP 403 (admin access may be required).' }],
    ['apiKey', '  ', { error: 'No saved key' }],
  ] as const)('%s %s', async (field, key, expected) => {
    const { checkedAt, ...usage } = await fetchKeyUsage(field, key);
    expect(checkedAt).toEqual(expect.any(Number));
    expect(usage).toEqual('error' in expected ? { scope: 'Account balance', ...expected } : expected);
  });

  it('is reused for a minute and shared while running; a failed refresh keeps the last figures', async () => {
    const [a, b] = await Promise.all([fetchKeyUsage('openrouterApiKey', 'ok'), fetchKeyUsage('openrouterApiKey', 'ok')]);
    expect(a).toBe(b);
    await fetchKeyUsage('openrouterApiKey', 'ok');
    expect((await openrouter.log('/api/v1/key')).length).toBe(1);
    await openrouter.configure({ failNext: [{ path: '/api/v1/key', status: 502, times: 1 }] });
    expect(await fetchKeyUsage('openrouterApiKey', 'ok', true)).toMatchObject({ remaining: 7.5, error: 'Usage unavailable (HTTP 502)' });
    expect(await fetchKeyUsage('openrouterApiKey', 'ok', true)).not.toHaveProperty('error');
    expect((await fetchKeyUsage('openrouterApiKey', 'fake-drop-before', true)).error).toBe('Balance request failed. Try refreshing.');
  });
});

describe('failures of single calls', () => {
  // The fake names the caller's key in its 403 body, as real services do; no error text may carry it.
  const KEY = 'fake-403,sk-secret-4f9a';
  const file = { blob: new Blob(['RIFF']), name: 'speech.wav', fmt: 'wav' };
  const turn = { apiKey: KEY, messages: [{ role: 'user', content: 'x' }], tools: [] };
  it.each([
    ['Venice search', () => veniceWebSearch('q', KEY), 'Venice API error 403: Forbidden: this key cannot read that (key <redacted>)'],
    ['OpenRouter search', () => openRouterWebSearch('q', KEY), 'OpenRouter API error 403: Forbidden: this key cannot read that (key <redacted>)'],
    ['Venice image', () => veniceGenerateImage({ apiKey: KEY, model: 'm', prompt: 'p', width: 1, height: 1 }), 'Venice API error 403: Forbidden: this key cannot read that (key <redacted>)'],
    ['Venice edit', () => veniceEditImage({ apiKey: KEY, model: 'm', image: 'A', prompt: 'p' }), 'Venice API error 403: Forbidden: this key cannot read that (key <redacted>)'],
    ['Venice upscale', () => veniceUpscaleImage({ apiKey: KEY, image: 'A', scale: 2 }), 'Venice API error 403: Forbidden: this key cannot read that (key <redacted>)'],
    ['OpenRouter image', () => openRouterGenerateImage({ apiKey: KEY, model: 'm', prompt: 'p' }), 'OpenRouter API error 403: Forbidden: this key cannot read that (key <redacted>)'],
    ['embeddings', () => embedTexts(KEY, 'bge', ['a']), '{"error":"Forbidden: this key cannot read that (key <redacted>)"}'],
    ['speech', () => speakText({ apiKey: KEY }, 'hi'), '{"error":"Forbidden: this key cannot read that (key <redacted>)"}'],
    ['transcription', async () => {
      const req = await transcriptionRequest(speechEndpoint({ apiKey: KEY }), file, 'stt', true);
      return readTranscription(await fetch(req.url, req.init), KEY);
    }, '{"error":"Forbidden: this key cannot read that (key <redacted>)"}'],
    ['Venice model list', () => veniceListModels(KEY), 'Venice API error 403: Forbidden: this key cannot read that (key <redacted>)'],
    ['Venice tool turn', () => veniceToolTurn({ ...turn, model: 'gemma-4-uncensored' }), 'Venice API error 403: Forbidden: this key cannot read that (key <redacted>)'],
    ['OpenRouter tool turn', () => openRouterToolTurn({ ...turn, model: 'z-ai/glm-5.2' }), 'OpenRouter API error 403: Forbidden: this key cannot read that (key <redacted>)'],
  ] as [string, () => Promise<unknown>, string][])('%s', async (_name, call, text) => {
    const error = await call().then(() => undefined, (e: Error) => e);
    expect(error?.message).toBe(text);
  });
});
