import { describe, expect, it } from 'vitest';
import { DEVICE_SEAL_MARKER, hasProviderKey, providerKey } from '../models/key-fields';
import { speechEndpoint } from './speech';
import { fallbackUsableModel, firstUsableModelOf, modelBlockReason, resolveUsableModel } from '../models/usable-model';

describe('usable-model rules', () => {
  const veniceOnly = { apiKey: 'v-key', model: 'z-ai/glm-5.2' };

  it('an OpenRouter chat with only a Venice key falls back to the first Venice catalogue model', () => {
    expect(fallbackUsableModel(veniceOnly)).toBe('gemma-4-uncensored');
    expect(resolveUsableModel(veniceOnly, 'anthropic/claude-opus-5')).toBe('gemma-4-uncensored');
  });

  it('keeps a model whose provider has a key, after mapping retired ids', () => {
    expect(fallbackUsableModel({ openrouterApiKey: 'k', model: 'x-ai/grok-4.5' })).toBe('x-ai/grok-4.6');
  });

  it('prefers the default model, skips switched-off providers, and keeps the model when nothing is usable', () => {
    expect(fallbackUsableModel({ openrouterApiKey: 'k', model: 'gemma-4-uncensored' })).toBe('z-ai/glm-5.2');
    expect(fallbackUsableModel({ openrouterApiKey: 'k', openrouterEnabled: false, routewayApiKey: 'r', model: 'gemma-4-uncensored' }))
      .toBe('glm-5.3-flash-uncensored');
    expect(fallbackUsableModel({ model: 'gemma-4-uncensored' })).toBe('gemma-4-uncensored');
    expect(firstUsableModelOf('venice', ['z-ai/glm-5.2', 'qwen-3-6-plus'])).toBe('qwen-3-6-plus');
  });

  it('a blank key or a switch set to false means no key', () => {
    expect(hasProviderKey({ apiKey: '   ' }, 'venice')).toBe(false);
    expect(hasProviderKey({ apiKey: 'x', veniceEnabled: false }, 'venice')).toBe(false);
    expect(hasProviderKey({ apiKey: 'x' }, 'venice')).toBe(true);
  });

  it('a key still sealed, which this device cannot open, counts as no key', () => {
    const locked = `${DEVICE_SEAL_MARKER}c2VhbGVkIGVsc2V3aGVyZQ==`;
    expect(providerKey({ apiKey: locked }, 'venice')).toBe('');
    expect(hasProviderKey({ openrouterApiKey: locked }, 'openrouter')).toBe(false);
    expect(fallbackUsableModel({ openrouterApiKey: locked, apiKey: 'v', model: 'z-ai/glm-5.2' })).toBe('gemma-4-uncensored');
    expect(modelBlockReason({ openrouterApiKey: locked }, 'z-ai/glm-5.2'))
      .toBe('No OpenRouter API key set — add one in Settings, or pick a model from another provider.');
    expect(speechEndpoint({ apiKey: locked, openrouterApiKey: 'or' })).toMatchObject({ provider: 'openrouter', key: 'or' });
  });

  it('block reasons', () => {
    expect(modelBlockReason({}, '')).toBe('Choose a model to continue. The previous selection is unavailable.');
    expect(modelBlockReason({ routewayApiKey: 'r' }, 'deepseek-v4-flash-vision-exp-uncensored'))
      .toBe('Choose a model to continue. The previous selection is unavailable.');
    expect(modelBlockReason({ apiKey: 'v' }, 'z-ai/glm-5.2'))
      .toBe('No OpenRouter API key set — add one in Settings, or pick a model from another provider.');
    expect(modelBlockReason({ apiKey: 'v' }, 'gemma-4-uncensored')).toBeUndefined();
  });
});
