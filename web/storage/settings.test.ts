import { describe, expect, it } from 'vitest';
import { DEFAULT_SETTINGS, migrateSettings, overDefaults, type Settings } from './settings';

const stored = (fields: Record<string, unknown>) => overDefaults({ webAutoVersion: 1, ...fields });
const migrate = (s: Settings) => {
  const warnings: string[] = [];
  return { s: migrateSettings(s, (w) => warnings.push(w)), warnings };
};

describe('migrateSettings', () => {
  it.each<[string, Record<string, unknown>, Partial<Settings>]>([
    ['an unknown model becomes the default', { model: 'no-such/model', openrouterApiKey: 'k' }, { model: 'z-ai/glm-5.2' }],
    ['a retired id maps to its successor', { model: 'x-ai/grok-4.5', openrouterApiKey: 'k' }, { model: 'x-ai/grok-4.6' }],
    ['a Venice key only moves off the OpenRouter default', { apiKey: 'v' }, { model: 'gemma-4-uncensored' }],
    ['a switched-off provider counts as keyless', { openrouterApiKey: 'k', openrouterEnabled: false, routewayApiKey: 'r' }, { model: 'glm-5.3-flash-uncensored' }],
    ['with no usable provider the model stays', { model: 'qwen-3-6-plus' }, { model: 'qwen-3-6-plus' }],
    ['"off" stays off once the switch was done', { webSearch: 'off' }, { webSearch: 'off' }],
    ['old sort names become custom', { orProviderSort: 'cache' }, { orProviderSort: 'custom' }],
    ['cacheTtlMin 5 becomes 30', { cacheTtlMin: 5 }, { cacheTtlMin: 30 }],
    ['cacheTtlMin 7 stays', { cacheTtlMin: 7 }, { cacheTtlMin: 7 }],
    ['forced values cannot be kept off', { voiceListenMode: 'auto', semanticRecall: true, primaryArtifacts: false, orMinUptime: 50 }, { voiceListenMode: 'manual', semanticRecall: false, primaryArtifacts: true, orMinUptime: 95, routingMenuVersion: 2, simpleArtifacts: false }],
  ])('%s', (_what, fields, want) => {
    expect(migrate(stored(fields)).s).toMatchObject(want);
  });

  it('switches web search to auto once, when the marker is missing', () => {
    const { s } = migrate(overDefaults({ webSearch: 'off' }));
    expect([s.webSearch, s.webAutoVersion]).toEqual(['auto', 1]);
  });

  it('adds missing default pins as soft and keeps a user pin as it is', () => {
    expect(migrate(stored({ orProviderPins: {}, orProviderPinsSoft: {} })).s).toMatchObject({
      orProviderPins: { 'z-ai/glm-5.2': 'StreamLake' },
      orProviderPinsSoft: { 'z-ai/glm-5.2': true },
    });
    const own = migrate(stored({ orProviderPins: { 'z-ai/glm-5.2': 'Other' }, orProviderPinsSoft: {} })).s;
    expect([own.orProviderPins['z-ai/glm-5.2'], own.orProviderPinsSoft['z-ai/glm-5.2']]).toEqual(['Other', undefined]);
  });

  it('clears pins OpenRouter cannot route to, keeping their soft flags, and says so', () => {
    const { s, warnings } = migrate(stored({
      orProviderPins: { 'deepseek/deepseek-v4.1-flash': 'deepseek', 'z-ai/glm-5.2': 'StreamLake' },
      orProviderPinsSoft: { 'deepseek/deepseek-v4.1-flash': true },
    }));
    expect(s.orProviderPins).toEqual({ 'z-ai/glm-5.2': 'StreamLake' });
    expect(s.orProviderPinsSoft['deepseek/deepseek-v4.1-flash']).toBe(true);
    expect(warnings).toEqual([
      "[Lumaro Quarn] Cleared 1 host pin(s) OpenRouter can't route to (they would 404 every send): deepseek/deepseek-v4.1-flash → deepseek. Re-pin a different host in the model picker → Compare if you want a specific one.",
    ]);
  });

  it('drops removed keys and keeps unknown stored ones', () => {
    const s = migrate(overDefaults({ syncUrl: 'x', syncToken: 'y', maxTokens: 9, futureKey: 1 })).s as unknown as Record<string, unknown>;
    expect(['syncUrl', 'syncToken', 'maxTokens'].filter((k) => k in s)).toEqual([]);
    expect(s.futureKey).toBe(1);
  });

  it('never changes the shared defaults', () => {
    migrate(overDefaults({})).s.orProviderPins['a'] = 'b';
    expect(DEFAULT_SETTINGS.orProviderPins).toEqual({ 'z-ai/glm-5.2': 'StreamLake' });
  });
});
