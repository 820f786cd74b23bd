// @vitest-environment node
// The window's live model list follows the provider keys: a key added,
// replaced or removed while the program runs reaches the list at once.
import { afterEach, describe, expect, it } from 'vitest';
import { getLiveModels, invalidateLiveModels } from '../providers/live-models';
import { until, useFakeProviders } from '../providers/test-fakes';
import { createFrameStore } from './frame-store';
import { quietFrameDeps } from './testing/quiet-deps';

const { venice, openrouter } = useFakeProviders('venice', 'openrouter', 'routeway');
afterEach(() => invalidateLiveModels());

const VENICE_MODEL = 'gemma-4-uncensored';

describe('live models and key changes', () => {
  it('a Venice key added after the first load brings the Venice part; removing it takes it away', async () => {
    const store = createFrameStore(quietFrameDeps({ loadLiveModels: getLiveModels }));
    const has = (id: string) => store.state.liveModels.some((m) => m.id === id);
    store.loadLiveModels('');
    await until(() => has('z-ai/glm-5.2'), 'the first list');
    expect(has(VENICE_MODEL)).toBe(false);

    await store.updateSettings((s) => ({ ...s, apiKey: 'venice-key' }));
    await until(() => has(VENICE_MODEL), 'the Venice part');
    expect((await venice.log('/api/v1/models')).map((r) => r.headers.authorization)).toEqual(['Bearer venice-key']);

    await store.updateSettings((s) => ({ ...s, apiKey: '' }));
    await until(() => !has(VENICE_MODEL), 'the Venice part to go');
    expect(has('z-ai/glm-5.2')).toBe(true);
  });

  it('an OpenRouter key change asks for its list again', async () => {
    const store = createFrameStore(quietFrameDeps({ loadLiveModels: getLiveModels }));
    store.loadLiveModels('');
    await until(async () => (await openrouter.log('/api/v1/models')).length === 1, 'the first list');
    await store.updateSettings((s) => ({ ...s, openrouterApiKey: 'sk-or-new' }));
    await until(async () => (await openrouter.log('/api/v1/models')).length === 2, 'the list asked again');
  });
});
