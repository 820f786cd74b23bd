// @vitest-environment node
import { afterEach, describe, expect, it } from 'vitest';
import { getLiveModels, invalidateLiveModels, openRouterListModels, pickVisionModel, veniceListModels, visionCapableModels } from './live-models';
import { useFakeProviders, type RunningFake } from './test-fakes';

const { venice, openrouter, routeway } = useFakeProviders('venice', 'openrouter', 'routeway');
afterEach(() => invalidateLiveModels());

const requests = async (fake: RunningFake, path: string) => (await fake.log(path)).length;

describe('live model lists', () => {
  it('maps each provider’s list: prices per million, capabilities, context', async () => {
    const all = await getLiveModels('venice-key');
    const byId = (id: string) => all.find((m) => m.id === id);
    expect(byId('gemma-4-uncensored')).toMatchObject({ name: 'Gemma 4 Uncensored', inputUsdPerM: 0.2, outputUsdPerM: 0.9, contextTokens: 131072, maxOutputTokens: 8192, supportsTools: true, supportsVision: false });
    expect(byId('qwen-3-6-plus')!.outputUsdPerM).toBe(2); // a plain number rather than {usd}
    const glm = byId('z-ai/glm-5.2')!;
    expect(glm.inputUsdPerM).toBeCloseTo(0.6, 9);
    expect(glm.cacheReadUsdPerM).toBeCloseTo(0.11, 9);
    expect(glm).toMatchObject({ contextTokens: 202752, maxOutputTokens: 131072, supportsTools: true, supportsReasoning: true, supportsVision: false });
    expect(byId('openai/gpt-5.6-sol')).toMatchObject({ reasoningMandatory: true, supportsVision: true });
    expect(byId('openai/gpt-5.6-luna-pro')!.cacheReadUsdPerM).toBeUndefined();
    expect(byId('glm-5.3-flash-uncensored')).toMatchObject({ inputUsdPerM: 0.08, outputUsdPerM: 0.35, cacheReadUsdPerM: 0.02, supportsTools: true, supportsVision: false });
    expect(all.findIndex((m) => m.id === 'gemma-4-uncensored')).toBeLessThan(all.findIndex((m) => m.id === 'z-ai/glm-5.2'));
    expect(all.at(-1)!.id).toBe('qwen3.8-27b-uncensored');
  });

  it('holds the lists and shares running requests; Venice is asked once a key is there, and again for another key', async () => {
    await Promise.all([getLiveModels(''), getLiveModels('')]);
    expect(await requests(venice, '/api/v1/models')).toBe(0);
    const withKey = await getLiveModels('venice-key');
    expect(withKey.some((m) => m.id === 'gemma-4-uncensored')).toBe(true);
    await getLiveModels('venice-key');
    expect(await requests(openrouter, '/api/v1/models')).toBe(1);
    expect(await requests(venice, '/api/v1/models')).toBe(1);
    expect((await venice.log('/api/v1/models'))[0]).toMatchObject({ query: { type: 'text' }, headers: { authorization: 'Bearer venice-key' } });
    await getLiveModels('other-key');
    expect((await venice.log('/api/v1/models')).map((r) => r.headers.authorization)).toEqual(['Bearer venice-key', 'Bearer other-key']);
    expect((await getLiveModels('')).some((m) => m.id === 'gemma-4-uncensored')).toBe(false);
  });

  it('a refresh fetches anew only the lists it names', async () => {
    await getLiveModels('venice-key');
    await getLiveModels('venice-key', ['openrouter', 'venice']);
    await getLiveModels('venice-key');
    expect([await requests(venice, '/api/v1/models'), await requests(openrouter, '/api/v1/models'), await requests(routeway, '/v1/models')]).toEqual([2, 2, 1]);
  });

  it('a failed list contributes nothing now and is asked again on the next call', async () => {
    await openrouter.configure({ failNext: [{ path: '/api/v1/models', status: 503, times: 1 }] });
    const first = await getLiveModels('fake-500');
    expect(first.map((m) => m.id)).toEqual(['glm-5.3-flash-uncensored', 'qwen3.8-27b-uncensored']);
    const second = await getLiveModels('venice-key');
    expect(second.some((m) => m.id === 'z-ai/glm-5.2')).toBe(true);
    expect(second.some((m) => m.id === 'gemma-4-uncensored')).toBe(true);
    expect(await requests(openrouter, '/api/v1/models')).toBe(2);
    expect(await requests(routeway, '/v1/models')).toBe(1);
  });

  it('the single lists: Venice fails with its error text, OpenRouter answers empty on a failure', async () => {
    await expect(veniceListModels('fake-401')).rejects.toMatchObject({ status: 401, message: 'Venice API key was rejected (401). Check Settings.' });
    await openrouter.configure({ failNext: [{ path: '/api/v1/models', status: 500, times: 1 }] });
    expect(await openRouterListModels()).toEqual([]);
  });

  it('vision models come in catalogue order', async () => {
    const ids = await visionCapableModels({ apiKey: 'venice-key' });
    expect(ids.slice(0, 3)).toEqual(['openai/gpt-5.6-sol', 'z-ai-glm-5v-turbo', 'anthropic/claude-fable-5']);
    expect(ids).not.toContain('z-ai/glm-5.2');
    expect(await pickVisionModel({ apiKey: 'venice-key' })).toBe('openai/gpt-5.6-sol');
  });
});
