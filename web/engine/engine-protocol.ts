// The engine's lines and setup texts, without React or the bridge: what a
// line on the engine's streams means, and the two YAML texts the engine host
// writes into the engine home.

export type EngineStream = 'stdout' | 'stderr';

export interface EngineLine {
  stream: EngineStream;
  line: string;
}

export type EngineMessage =
  | { type: 'live'; ev: unknown }
  | { type: 'request'; id: unknown; method: string; params: unknown }
  | { type: 'update'; sessionId: unknown; update: Record<string, unknown> }
  | { type: 'result'; id: number; result: unknown; error: unknown }
  | { type: 'log'; stream: EngineStream; line: string };

const LIVE_PREFIX = 'LQLIVE ';

function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export function classifyEngineLine({ stream, line }: EngineLine): EngineMessage {
  if (stream === 'stderr') {
    if (line.startsWith(LIVE_PREFIX)) {
      const parsed = parseJson(line.slice(LIVE_PREFIX.length));
      if (parsed.ok) return { type: 'live', ev: parsed.value };
    }
    return { type: 'log', stream: 'stderr', line };
  }
  const parsed = parseJson(line);
  if (parsed.ok && isObject(parsed.value)) {
    const m = parsed.value;
    if (m.method && 'id' in m) return { type: 'request', id: m.id, method: String(m.method), params: m.params };
    if (m.method === 'session/update' && !('id' in m)) {
      const params = isObject(m.params) ? m.params : {};
      return { type: 'update', sessionId: params.sessionId, update: isObject(params.update) ? params.update : {} };
    }
    if (typeof m.id === 'number' && !('method' in m)) return { type: 'result', id: m.id, result: m.result, error: m.error };
  }
  return { type: 'log', stream: 'stdout', line };
}

export interface EngineSessionConfig {
  harnessDir: string;
  projectDir: string;
  model: string;
  grantedRoots: readonly string[];
  vision?: boolean;
  contextWindow?: number;
  maxTokens?: number;
  protectedPaths?: readonly string[];
}

export const ENGINE_PROVIDER_ID = 'lumaro-openrouter';
export const DEFAULT_PROTECTED_PATHS: readonly string[] = ['.release'];

const lines = (rows: ReadonlyArray<readonly [number, string]>) => rows.map(([indent, text]) => ' '.repeat(indent) + text).join('\n') + '\n';
const jsonList = (items: readonly string[]) => `[${items.map((i) => JSON.stringify(i)).join(', ')}]`;

/** settings.yaml: the provider by the name of the variable that carries the key, never the key. */
export function buildEngineSettingsYaml(config: EngineSessionConfig, openRouterBase: string): string {
  return lines([
    [0, 'llm-pi-ai:'],
    [2, 'providers:'],
    [4, `${ENGINE_PROVIDER_ID}:`],
    [6, 'displayName: OpenRouter'],
    [6, 'apiKeyEnv: OPENROUTER_API_KEY'],
    [6, 'api: openai-completions'],
    [6, `baseURL: ${openRouterBase}`],
    [6, 'models:'],
    [8, `- id: ${JSON.stringify(config.model)}`],
    [10, `input: [${config.vision ? 'text, image' : 'text'}]`],
    [10, `contextWindow: ${config.contextWindow ?? 131072}`],
    [10, `maxTokens: ${config.maxTokens ?? 16000}`],
  ]);
}

export function pluginPath(harnessDir: string): string {
  return `${harnessDir.replace(/[\\/]+$/, '')}/lumaro/quarn-plugin/index.js`.replace(/\\/g, '/');
}

export function buildSessionPatchYaml(config: EngineSessionConfig): string {
  return lines([
    [0, '- id: acp'],
    [2, 'config:'],
    [4, `provider: ${ENGINE_PROVIDER_ID}`],
    [4, `model: ${JSON.stringify(config.model)}`],
    [0, '- insert:'],
    [4, '- id: lumaro-quarn'],
    [6, `name: ${JSON.stringify(pluginPath(config.harnessDir))}`],
    [6, 'config:'],
    [8, `workspaceRoot: ${JSON.stringify(config.projectDir)}`],
    [8, `grantedRoots: ${jsonList(config.grantedRoots)}`],
    [8, `protectedPaths: ${jsonList(config.protectedPaths ?? DEFAULT_PROTECTED_PATHS)}`],
    [8, 'channel: stderr'],
  ]);
}
