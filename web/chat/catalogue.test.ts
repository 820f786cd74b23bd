import { describe, expect, it } from 'vitest';
import {
  MODEL_CATALOG,
  assertModelArmed,
  canonicalModelId,
  isSelectableModel,
  modelFamilyLabel,
  modelVendor,
  providerOfModel,
  unroutableHostReason,
} from './catalogue';
import { discountPercent, formatContextSize, formatDiscount, formatPricePerMillion, formatUsd } from './model-format';

describe('catalogue lookups', () => {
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

  it('the catalogue holds 24 unique ids, none gated', () => {
    expect(new Set(MODEL_CATALOG.map((m) => m.id)).size).toBe(24);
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
