import { describe, expect, it } from 'vitest';
import {
  MODEL_CATALOG,
  assertModelArmed,
  canonicalModelId,
  catalogHostOf,
  isGatedModel,
  isSelectableModel,
  maxImagesFor,
  modelFamilyLabel,
  modelVendor,
  providerOfModel,
  readableModelId,
  unroutableHostReason,
} from './catalogue';
import { discountPercent, formatContextSize, formatDiscount, formatPricePerMillion, formatUsd } from './model-format';

describe('catalogue lookups', () => {
  it.each([
    ['minimax/minimax-m3', 'Minimax M3'],
    ['maker/some-model_v2:free', 'Some Model V2 (free)'],
    ['old-venice-model', 'Old Venice Model'],
  ])('an id no list names, %s, reads %s', (id, words) => {
    expect(readableModelId(id)).toBe(words);
  });

  it.each([
    ['z-ai/glm-5.2', 'openrouter'],
    ['gemma-4-uncensored', 'venice'],
    ['glm-5.3-flash-uncensored', 'routeway'],
    ['deepseek-v4-flash-vision-exp-uncensored', 'routeway'],
    ['someone/old-model', 'openrouter'],
    ['old-venice-model', 'venice'],
  ])('%s is served by %s', (id, provider) => {
    expect(providerOfModel(id)).toBe(provider);
  });

  it('maps retired ids to their successors and leaves others alone', () => {
    expect(canonicalModelId('x-ai/grok-4.5')).toBe('x-ai/grok-4.6');
    expect(canonicalModelId('z-ai/glm-5.2')).toBe('z-ai/glm-5.2');
  });

  it('selectable: catalogue or live ids, never the withdrawn one or empty', () => {
    const live = [{ id: 'venice-extra' }, { id: 'deepseek-v4-flash-vision-exp-uncensored' }];
    expect(isSelectableModel('z-ai/glm-5.2', [])).toBe(true);
    expect(isSelectableModel('venice-extra', live)).toBe(true);
    expect(isSelectableModel('deepseek-v4-flash-vision-exp-uncensored', live)).toBe(false);
    expect(isSelectableModel('', live)).toBe(false);
    expect(isSelectableModel('unknown', live)).toBe(false);
  });

  it('unroutable hosts match by prefix and host without regard to case', () => {
    expect(unroutableHostReason('deepseek/deepseek-v4.1-flash', 'deepseek')).toMatch(/No endpoints found/);
    expect(unroutableHostReason('deepseek/deepseek-v4.1-flash', 'Chutes')).toBeUndefined();
    expect(unroutableHostReason('z-ai/glm-5.2', 'DeepSeek')).toBeUndefined();
  });

  it('vendors and families', () => {
    expect(modelVendor('google/gemini-3.8-flash')).toBe('google-ai-studio');
    expect(modelVendor('unknownco/x')).toBeUndefined();
    expect(modelVendor('gemma-4-uncensored')).toBeUndefined();
    expect(modelFamilyLabel({ label: 'GPT-5.6 Luna Pro' })).toBe('GPT');
    expect(modelFamilyLabel({ label: 'Claude Opus 5 (preview)' })).toBe('Claude');
    expect(modelFamilyLabel({ label: 'Aion-3.0 Mini' })).toBe('Aion-3.0');
  });

  it('holds the curated models in order, field by field', () => {
    const V = undefined;
    // id, label, censorship, provider (none: Venice), images per message, cache lifetime in minutes, up to prompt tokens
    const table: [string, string, string, string | undefined, number, number?, number?][] = [
      ['openai/gpt-5.6-sol', 'GPT-5.6 Sol', 'censored', 'openrouter', 1],
      ['gemma-4-uncensored', 'Gemma 4 Uncensored', 'uncensored', V, 1],
      ['qwen-3-6-plus', 'Qwen 3.6 Plus', 'uncensored', V, 1],
      ['olafangensan-glm-4.7-flash-heretic', 'GLM 4.7 Flash Heretic', 'uncensored', V, 1],
      ['z-ai-glm-5v-turbo', 'GLM 5V Turbo', 'censored', V, 10],
      ['anthropic/claude-fable-5', 'Claude Fable 5', 'censored', 'openrouter', 1],
      ['anthropic/claude-sonnet-5', 'Claude Sonnet 5', 'censored', 'openrouter', 1],
      ['anthropic/claude-opus-5', 'Claude Opus 5', 'censored', 'openrouter', 1],
      ['moonshotai/kimi-k3', 'Kimi K3', 'censored', 'openrouter', 1],
      ['openai/gpt-5.6-luna', 'GPT-5.6 Luna', 'censored', 'openrouter', 1],
      ['openai/gpt-5.6-luna-pro', 'GPT-5.6 Luna Pro', 'censored', 'openrouter', 1],
      ['x-ai/grok-4.6', 'Grok 4.6', 'censored', 'openrouter', 1],
      ['z-ai/glm-5.2', 'GLM 5.2', 'censored', 'openrouter', 1],
      ['z-ai/glm-5.3', 'GLM 5.3', 'censored', 'openrouter', 1],
      ['google/gemini-3.8-flash', 'Gemini 3.8 Flash', 'censored', 'openrouter', 10],
      ['deepseek/deepseek-v4.1-flash', 'DeepSeek V4.1 Flash', 'censored', 'openrouter', 10],
      ['openai/gpt-6-astra', 'GPT-6 Astra', 'censored', 'openrouter', 10],
      ['z-ai/glm-5.3-flash', 'GLM 5.3 Flash', 'censored', 'openrouter', 10],
      ['z-ai/glm-5.3-flashx', 'GLM 5.3 FlashX', 'censored', 'openrouter', 10],
      ['glm-5.3-flash-uncensored', 'GLM 5.3 Flash Uncensored', 'uncensored', 'routeway', 1],
      ['qwen3.8-27b-uncensored', 'Qwen3.8 27B Uncensored', 'uncensored', 'routeway', 1],
      ['qwen/qwen3.8-max-0902', 'Qwen 3.8 Max', 'censored', 'openrouter', 10],
      ['aion-labs/aion-3.0', 'Aion-3.0', 'censored', 'openrouter', 1, 30, 50000],
      ['aion-labs/aion-3.0-mini', 'Aion-3.0 Mini', 'censored', 'openrouter', 1],
    ];
    expect(MODEL_CATALOG.map((m) => [m.id, m.label, m.censorship, m.provider, maxImagesFor(m.id), m.cacheTtlMin, m.cacheTtlMaxTokens]))
      .toEqual(table.map(([id, label, censorship, provider, images, ttl, ttlTokens]) => [id, label, censorship, provider, images, ttl, ttlTokens]));
    expect(MODEL_CATALOG.map((m) => providerOfModel(m.id))).toEqual(table.map(([, , , provider]) => provider ?? 'venice'));
    // No entry is gated or fixes a host.
    expect(MODEL_CATALOG.filter((m) => m.gated || m.orProvider || isGatedModel(m.id) || catalogHostOf(m.id))).toEqual([]);
    expect(() => assertModelArmed({ model: 'z-ai/glm-5.2', fableArmed: false })).not.toThrow();
  });
});

describe('catalogue display forms', () => {
  it.each([
    [formatContextSize(1000), '1k'],
    [formatContextSize(999), '999'],
    [formatContextSize(1_048_576), '1024k'],
    [formatContextSize(0), '—'],
    [formatUsd(0.004), '$0.0040'],
    [formatUsd(0.5), '$0.500'],
    [formatUsd(12), '$12.00'],
    [formatDiscount(99.5), '\u221299.5%'],
    [formatDiscount(80.4), '\u221280%'],
    [formatDiscount(undefined), '—'],
    [formatPricePerMillion(1234.56789), '$1,234.568/M'],
    [formatPricePerMillion(undefined), '—'],
  ])('%s = %s', (actual, expected) => {
    expect(actual).toBe(expected);
  });

  it('discount needs both prices and a positive input price', () => {
    expect(discountPercent(2, 0.5)).toBe(75);
    expect(discountPercent(0, 0.5)).toBeUndefined();
    expect(discountPercent(2, undefined)).toBeUndefined();
  });
});
