// The one record of user preferences: defaults in a fixed order (the key order
// of a freshly written record) and the migration every load runs.

import {
  DEFAULT_HOST_PINS,
  DEFAULT_MODEL,
  canonicalModelId,
  findCatalogModel,
  isGatedModel,
  unroutableHostReason,
} from '../models/catalogue';
import type { SavedProviderKey } from '../models/key-fields';
import { fallbackUsableModel } from '../models/usable-model';

export interface SettingsDefaults {
  apiKey: string;
  openrouterApiKey: string;
  routewayApiKey: string;
  orProviderSort: string;
  orMinUptime: number;
  orProviderPins: Record<string, string>;
  orProviderPinsSoft: Record<string, boolean>;
  model: string;
  systemPrompt: string;
  temperature: number;
  fableArmed: boolean;
  stripVeniceSystemPrompt: boolean;
  thinkingLevel: string;
  artifactsEnabled: boolean;
  sttGuard: boolean;
  codexMode: string;
  primaryArtifacts: boolean;
  secondaryArtifacts: boolean;
  advancedIndex: boolean;
  semanticRecall: boolean;
  embeddingModel: string;
  webSearch: string;
  webSearchProvider: string;
  keepLastAi: number;
  keepLastUser: number;
  groupSort: string;
  contextWarnEnabled: boolean;
  outputContract: boolean;
  minimalPrompt: boolean;
  subtextAsk: boolean;
  contextWarnPct: number;
  librarianModel: string;
  cacheTtlMin: number;
  keepWarmHours: number;
  keepWarmTier1Min: number;
  keepWarmTier2Min: number;
  keepWarmTier3Min: number;
  compactModel: string;
  chatsDir: string;
  showContinueButton: boolean;
  voiceMode: boolean;
  voiceModel: string;
  voiceName: string;
  voiceSttModel: string;
  dictateHotkey: string;
  dictateHoldKey: string;
  voiceLLM: string;
  voiceListenMode: string;
  voiceWakeWord: string;
  voiceEndWord: string;
  voiceClapArm: string;
  imageDraftModel: string;
  imageEditModel: string;
  imageDraftSize: number;
  favoriteModels: string[];
}

/** Keys written elsewhere, absent until first written. */
export interface SettingsExtras {
  webAutoVersion?: number;
  routingMenuVersion?: number;
  savedProviderKeys?: SavedProviderKey[];
  deletedProviderTokenIds?: string[];
  lastSyncUserId?: string;
  veniceEnabled?: boolean;
  openrouterEnabled?: boolean;
  routewayEnabled?: boolean;
  systemPromptOn?: boolean;
  userSkill?: string;
  userSkillOn?: boolean;
  userSkillPrompted?: true;
  displayName?: string;
  autoChatTitles?: boolean;
  rawMode?: boolean;
  simpleArtifacts?: boolean;
  advancedCallIn?: Record<string, unknown>;
  artHideEmptyChats?: boolean;
  swarm?: Record<string, unknown>;
  /** Dropped at load. */
  maxTokens?: unknown;
  /** When each field was last changed here or on another device (`field-times.ts`). */
  fieldTimes?: Record<string, number>;
}

export type Settings = SettingsDefaults & SettingsExtras;

export const DEFAULT_SETTINGS: Readonly<SettingsDefaults> = Object.freeze({
  apiKey: '',
  openrouterApiKey: '',
  routewayApiKey: '',
  orProviderSort: 'default',
  orMinUptime: 95,
  orProviderPins: Object.freeze({ ...DEFAULT_HOST_PINS }),
  orProviderPinsSoft: Object.freeze(Object.fromEntries(Object.keys(DEFAULT_HOST_PINS).map((m) => [m, true]))),
  model: DEFAULT_MODEL,
  systemPrompt: '',
  temperature: 0.85,
  fableArmed: false,
  stripVeniceSystemPrompt: false,
  thinkingLevel: 'medium',
  artifactsEnabled: true,
  sttGuard: false,
  codexMode: 'propose',
  primaryArtifacts: true,
  secondaryArtifacts: true,
  advancedIndex: false,
  semanticRecall: false,
  embeddingModel: 'text-embedding-bge-m3',
  webSearch: 'auto',
  webSearchProvider: 'openrouter',
  keepLastAi: 0,
  keepLastUser: 0,
  groupSort: 'recentGroup',
  contextWarnEnabled: true,
  outputContract: false,
  minimalPrompt: false,
  subtextAsk: true,
  contextWarnPct: 50,
  librarianModel: '',
  cacheTtlMin: 30,
  keepWarmHours: 1,
  keepWarmTier1Min: 15,
  keepWarmTier2Min: 10,
  keepWarmTier3Min: 5,
  compactModel: '',
  chatsDir: '',
  showContinueButton: false,
  voiceMode: false,
  voiceModel: 'tts-kokoro',
  voiceName: 'af_heart',
  voiceSttModel: 'openai/whisper-large-v3',
  dictateHotkey: 'Ctrl+Shift+D',
  dictateHoldKey: 'F4',
  voiceLLM: 'gemma-4-uncensored',
  voiceListenMode: 'manual',
  voiceWakeWord: 'open',
  voiceEndWord: 'over',
  voiceClapArm: 'single',
  imageDraftModel: 'nano-banana-pro',
  imageEditModel: 'nano-banana-2-edit',
  imageDraftSize: 512,
  favoriteModels: Object.freeze([]) as unknown as string[],
});

/** Keys dropped from every record that is loaded, pulled or pushed. */
export const REMOVED_KEYS = ['syncUrl', 'syncToken'] as const;

/** Keys that stay on this device. */
export const NEVER_SYNCED_KEYS = ['chatsDir', 'lastSyncUserId'] as const;

/** A fresh copy of the defaults (nothing shared with the frozen record). */
export function defaultSettings(): Settings {
  return structuredClone(DEFAULT_SETTINGS) as Settings;
}

/** What a load answers when nothing usable was stored. */
export function settingsWhenNoneStored(): Settings {
  return { ...defaultSettings(), webAutoVersion: 1 };
}

export function withoutRemovedKeys<T extends object>(record: T): T {
  const out = { ...record } as Record<string, unknown>;
  for (const k of REMOVED_KEYS) delete out[k];
  return out as T;
}

/** A stored record laid over the defaults, before migration. */
export function overDefaults(stored: Record<string, unknown>): Settings {
  return { ...defaultSettings(), ...withoutRemovedKeys(stored) } as Settings;
}

function migratedModel(s: Settings): string {
  let model = canonicalModelId(s.model);
  if (!findCatalogModel(model) || (isGatedModel(model) && s.fableArmed !== true)) model = DEFAULT_MODEL;
  return fallbackUsableModel({ ...s, model });
}

function withDefaultPins(s: Settings): Pick<Settings, 'orProviderPins' | 'orProviderPinsSoft'> {
  const pins = { ...(s.orProviderPins ?? {}) };
  const soft = { ...(s.orProviderPinsSoft ?? {}) };
  for (const [model, host] of Object.entries(DEFAULT_HOST_PINS)) {
    if (!pins[model]) {
      pins[model] = host;
      soft[model] = true;
    }
  }
  return { orProviderPins: pins, orProviderPinsSoft: soft };
}

/** Removes pins to hosts OpenRouter cannot route to; their soft flags stay. */
function withoutUnroutablePins(pins: Record<string, string>): { pins: Record<string, string>; removed: string[] } {
  const kept: Record<string, string> = {};
  const removed: string[] = [];
  for (const [model, host] of Object.entries(pins)) {
    if (unroutableHostReason(model, host) !== undefined) removed.push(`${model} → ${host}`);
    else kept[model] = host;
  }
  return { pins: kept, removed };
}

/** The migration every load runs; pure apart from one warning. */
export function migrateSettings(input: Settings, warn: (text: string) => void = console.warn): Settings {
  const s: Settings = { ...input };
  if (!s.webAutoVersion) {
    s.webSearch = 'auto';
    s.webAutoVersion = 1;
  }
  s.routingMenuVersion = 2;
  s.orMinUptime = 95;
  if (s.orProviderSort === 'official' || s.orProviderSort === 'cache') s.orProviderSort = 'custom';
  const model = migratedModel(s);
  Object.assign(s, withDefaultPins(s));
  delete s.maxTokens;
  s.simpleArtifacts = false;
  const routable = withoutUnroutablePins(s.orProviderPins);
  if (routable.removed.length > 0) {
    s.orProviderPins = routable.pins;
    warn(
      `[Lumaro Quarn] Cleared ${routable.removed.length} host pin(s) OpenRouter can't route to (they would 404 every send): ${routable.removed.join(', ')}. Re-pin a different host in the model picker → Compare if you want a specific one.`,
    );
  }
  if (s.cacheTtlMin === 5) s.cacheTtlMin = 30;
  s.voiceListenMode = 'manual';
  s.artifactsEnabled = true;
  s.primaryArtifacts = true;
  s.secondaryArtifacts = true;
  s.advancedIndex = false;
  s.semanticRecall = false;
  s.model = model;
  return s;
}
