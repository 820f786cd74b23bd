// The connection test of one provider key. OpenRouter checks the key without
// a reply; Venice and Routeway send one short model request. Failures become
// status texts with every form of the key taken out.

import type { ChatStreamRequest } from '../../providers/chat-request';
import { openRouterBase } from '../../providers/provider-hosts';
import { unreachableText } from '../../providers/provider-errors';
import type { FetchLike } from '../../providers/transport';
import type { ProviderKeyField } from '../../models/usable-model';
import type { Settings } from '../../storage/settings';

export interface ProviderCard {
  name: string;
  keyField: ProviderKeyField;
  enabledField: 'openrouterEnabled' | 'veniceEnabled' | 'routewayEnabled';
  hint: string;
  testModel: string;
  dashboard: string;
}

export const PROVIDER_CARDS: readonly ProviderCard[] = [
  { name: 'OpenRouter', keyField: 'openrouterApiKey', enabledField: 'openrouterEnabled', hint: 'Models and web search', testModel: 'z-ai/glm-5.3-flash', dashboard: 'https://openrouter.ai/settings/keys' },
  { name: 'Venice', keyField: 'apiKey', enabledField: 'veniceEnabled', hint: 'Models, private search, images and voice', testModel: 'qwen-3-6-plus', dashboard: 'https://venice.ai/settings/api' },
  { name: 'Routeway', keyField: 'routewayApiKey', enabledField: 'routewayEnabled', hint: 'Models and web search', testModel: 'glm-5.3-flash-uncensored', dashboard: 'https://routeway.ai/dashboard' },
];

export const OPENROUTER_TEST_TIMEOUT_MS = 15_000;
export const MODEL_TEST_TIMEOUT_MS = 30_000;
const MAX_ERROR = 240;

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The failure as a status text: keys replaced by "[key]", cut to 240, then classified. */
export function failureStatus(error: unknown, key: string): string {
  let text = error instanceof Error ? error.message : String(error ?? '');
  if ((error as { name?: string } | null)?.name === 'AbortError' && !text) text = 'aborted';
  for (const form of new Set([key, key.trim()])) if (form) text = text.replace(new RegExp(escapeRegExp(form), 'g'), '[key]');
  text = text.replace(/sk-[A-Za-z0-9_-]+/g, '[key]').slice(0, MAX_ERROR);
  if (/429/.test(text) || /rate limit/i.test(text)) return 'Rate limited (429) · try again shortly';
  if (/timeout|aborted/i.test(text)) return 'Check timed out · key not verified';
  return text.trim() || 'Check failed · no error details returned';
}

/** An abort signal that fires after `ms`. */
export function timeoutSignal(ms: number): { signal: AbortSignal; clear(): void } {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), ms);
  return { signal: controller.signal, clear: () => clearTimeout(timer) };
}

export async function testOpenRouterKey(doFetch: FetchLike, key: string): Promise<string> {
  const { signal, clear } = timeoutSignal(OPENROUTER_TEST_TIMEOUT_MS);
  try {
    const res = await doFetch(`${openRouterBase()}/key`, { headers: { Authorization: `Bearer ${key.trim()}` }, signal });
    if (!res.ok) {
      if (res.status === 401) return 'Key rejected (401)';
      if (res.status === 429) return 'Rate limited (429) · try again shortly';
      return `Key check unavailable (HTTP ${res.status})`;
    }
    const body = (await res.json().catch(() => null)) as { data?: unknown } | null;
    const data = body?.data;
    if (!data || typeof data !== 'object') return 'Key check returned an unexpected response';
    const left = (data as { limit_remaining?: unknown }).limit_remaining;
    return typeof left === 'number' && left <= 0 ? 'Key valid · spending limit reached' : 'Key verified';
  } catch (e) {
    // No answer at all: the web view's words ("Failed to fetch") say nothing the user can act on.
    return e instanceof TypeError ? unreachableText('OpenRouter') : failureStatus(e, key);
  } finally {
    clear();
  }
}

export type ModelCall = (settings: Settings, request: ChatStreamRequest) => Promise<string>;

/** One short request with the card's test model, using the draft's (maybe unsaved) key. */
export async function testModelKey(call: ModelCall, draft: Settings, card: ProviderCard): Promise<string> {
  const key = String(draft[card.keyField] ?? '');
  const { signal, clear } = timeoutSignal(MODEL_TEST_TIMEOUT_MS);
  try {
    const reply = await call({ ...draft, [card.keyField]: key.trim() }, {
      model: card.testModel,
      messages: [{ role: 'user', content: 'Reply with OK only.' }],
      apiKey: key.trim(),
      maxTokens: 512,
      thinkingLevel: 'low',
      webSearch: 'off',
      signal,
    });
    return reply.trim() ? 'Connected · test passed' : 'No reply · try again';
  } catch (e) {
    return failureStatus(e, key);
  } finally {
    clear();
  }
}

/**
 * "Disabled", the stored result for the key still in the field, "Connected · balance loaded" once the
 * provider answered a balance request for that key, "Key entered · not checked", or "Not connected".
 */
export function cardStatus(
  enabled: boolean,
  key: string,
  result: { key: string; status: string } | undefined,
  balance?: { error?: string },
): string {
  if (!enabled) return 'Disabled';
  if (result && result.key === key) return result.status;
  if (key && balance && !balance.error) return 'Connected · balance loaded';
  return key ? 'Key entered · not checked' : 'Not connected';
}

export const INTERVIEW_SYSTEM =
  'Turn these onboarding answers into ONE tight system-prompt note (3-6 sentences or short bullets) describing how the assistant should write and behave with this specific user going forward. Address it to the assistant in second person, imperative/descriptive — not a summary of the interview, not restating the question labels, no meta-commentary about the note itself. Skip anything left blank.';

export interface InterviewAnswers {
  tone: string;
  avoid: string;
  boundaries: string;
  other: string;
}

export function interviewPrompt(a: InterviewAnswers): string {
  return (
    [
      ['Writing style / tone', a.tone],
      ['Always avoid', a.avoid],
      ['Content boundaries', a.boundaries],
      ['Other preferences', a.other],
    ] as const
  )
    .filter(([, v]) => v.trim())
    .map(([label, v]) => `${label}: ${v.trim()}`)
    .join('\n');
}

/** The first enabled provider with a key, in the interview's order. */
export function interviewModel(s: Settings): string | undefined {
  if (s.openrouterEnabled !== false && s.openrouterApiKey) return 'z-ai/glm-5.3-flash';
  if (s.routewayEnabled !== false && s.routewayApiKey) return 'glm-5.3-flash-uncensored';
  if (s.veniceEnabled !== false && s.apiKey) return 'qwen-3-6-plus';
  return undefined;
}
