// The swarm settings as every run and control reads them: stored values are
// normalised here once, so a bad stored count or a switched-off mode never
// reaches a run.

import { isPlainObject } from '../storage/records';

export type SwarmMode = 'turbo' | 'value' | 'smart';
export const SWARM_RUN_MODES: readonly SwarmMode[] = ['turbo', 'value', 'smart'];
export const CUSTOM_SWARM_ENABLED = false;
export const MULTI_ROLE_ENABLED = false;

export interface SmartConfig {
  panel: [string, string, string];
  synthesizer: string;
}

export const DEFAULT_SMART_CONFIG: Readonly<SmartConfig> = Object.freeze({
  panel: ['z-ai/glm-5.3-flash', 'deepseek/deepseek-v4.1-flash', 'z-ai/glm-5.3'] as [string, string, string],
  synthesizer: 'z-ai/glm-5.3',
});

export interface TurboConfig {
  model: string;
  host: string;
  workers: number;
}

export interface SwarmConfig {
  mode: SwarmMode | 'custom' | 'multi-role' | null;
  turbo: TurboConfig;
  smart?: SmartConfig;
  custom?: unknown;
  multiRole?: unknown;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

function normaliseMode(mode: unknown): SwarmConfig['mode'] {
  if (mode === 'custom') return CUSTOM_SWARM_ENABLED ? 'custom' : null;
  if (mode === 'multi-role') return MULTI_ROLE_ENABLED ? 'multi-role' : null;
  return SWARM_RUN_MODES.includes(mode as SwarmMode) ? (mode as SwarmMode) : null;
}

function normaliseSmart(smart: unknown): SmartConfig | undefined {
  if (!isPlainObject(smart)) return undefined;
  const stored = Array.isArray(smart.panel) ? smart.panel : [];
  const panel = DEFAULT_SMART_CONFIG.panel.map((d, i) => text(stored[i]) || d) as [string, string, string];
  return { panel, synthesizer: text(smart.synthesizer) || DEFAULT_SMART_CONFIG.synthesizer };
}

export function swarmConfig(settings: { swarm?: Record<string, unknown> }): SwarmConfig {
  const swarm = settings.swarm;
  if (!isPlainObject(swarm)) return { mode: null, turbo: { model: '', host: '', workers: 12 } };
  const turbo = isPlainObject(swarm.turbo) ? swarm.turbo : {};
  const workers = typeof turbo.workers === 'number' && Number.isFinite(turbo.workers) ? Math.min(24, Math.max(2, Math.round(turbo.workers))) : 12;
  const config: SwarmConfig = { ...swarm, mode: normaliseMode(swarm.mode), turbo: { model: text(turbo.model), host: text(turbo.host), workers } };
  const smart = normaliseSmart(swarm.smart);
  if (smart) config.smart = smart;
  else delete config.smart;
  return config;
}

/** A run uses six writers when six are stored, three otherwise. */
export const turboWriterCount = (turbo: Pick<TurboConfig, 'workers'>): 3 | 6 => (turbo.workers === 6 ? 6 : 3);

export const smartOf = (config: SwarmConfig): SmartConfig => config.smart ?? { ...DEFAULT_SMART_CONFIG, panel: [...DEFAULT_SMART_CONFIG.panel] };
