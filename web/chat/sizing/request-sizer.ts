// The request sizer: a model shown one message decides how long and in what
// shape its answer should be. Its verdict is read leniently, clamped, and
// offered to the user before it goes out as the turn's scope note.

import type { Settings } from '../../storage/settings';
import type { ChatStreamRequest } from '../../providers/chat-request';

export const LENGTHS = ['terse', 'brief', 'standard', 'full'] as const;
export const REPLY_SHAPES = ['answer', 'prose', 'list', 'steps', 'table'] as const;
export type ScopeLength = (typeof LENGTHS)[number];
export type ReplyShape = (typeof REPLY_SHAPES)[number];

// A type rather than an interface, so it fits the message record's open field.
export type Scope = {
  length: ScopeLength;
  shape: ReplyShape;
  words: [number, number];
  why: string;
};

export const BANDS: Record<ScopeLength, [number, number]> = { terse: [5, 40], brief: [40, 150], standard: [150, 600], full: [600, 2500] };

export const SIZER_SYSTEM = [
  'You size requests. You do not answer them.',
  'You are shown ONE message, with no conversation around it. Decide how long the ANSWER to it should be and what shape it should take.',
  '',
  'Length bands:',
  '- terse: 5–40 words — a fact, a name, a yes or no',
  '- brief: 40–150 words — a direct answer and its reason',
  '- standard: 150–600 words — an explanation, a scene, a walkthrough',
  '- full: 600+ words — a document, a chapter, a full analysis',
  '',
  'Shapes:',
  '- answer: plain sentences',
  '- prose: continuous paragraphs',
  '- list: bullets',
  '- steps: numbered items',
  '- table: a markdown table',
  '',
  'Rules:',
  '- A size stated in the message wins outright.',
  '- Size the ANSWER, not the question.',
  '- Between two adjacent bands, choose the smaller and say so in "why": the person can widen it in one click, and an answer that stopped early costs less than one that ran long.',
  '',
  'Reply with ONLY this JSON object and nothing else:',
  '{"length":"brief","shape":"answer","words":[60,120],"why":"one short clause"}',
].join('\n');

const WORDS_MAX = 100_000;

function bound(value: unknown, fallback: number): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : NaN;
  return Number.isFinite(n) ? Math.min(WORDS_MAX, Math.max(1, Math.round(n))) : fallback;
}

/** Bounds rounded into 1..100,000 (the band's defaults for missing ones), swapped when reversed. */
export function clampWords(length: ScopeLength, words: readonly unknown[] | undefined): [number, number] {
  const [lo, hi] = BANDS[length];
  const min = bound(words?.[0], lo);
  const max = bound(words?.[1], hi);
  return min > max ? [max, min] : [min, max];
}

/** The verdict between the first "{" and the last "}"; none when it is not JSON or names no known length. */
export function parseScope(text: string): Scope | undefined {
  const start = text.indexOf('{');
  const end = text.lastIndexOf('}');
  if (start < 0 || end < start) return undefined;
  let value: Record<string, unknown>;
  try {
    value = JSON.parse(text.slice(start, end + 1)) as Record<string, unknown>;
  } catch {
    return undefined;
  }
  const length = value?.length as ScopeLength;
  if (!LENGTHS.includes(length)) return undefined;
  const shape = REPLY_SHAPES.includes(value.shape as ReplyShape) ? (value.shape as ReplyShape) : 'answer';
  return {
    length,
    shape,
    words: clampWords(length, Array.isArray(value.words) ? value.words : undefined),
    why: typeof value.why === 'string' ? value.why.trim().slice(0, 160) : '',
  };
}

/** The band a word range falls in, by its upper bound. */
export const lengthOfWords = (max: number): ScopeLength => (max <= 40 ? 'terse' : max <= 150 ? 'brief' : max <= 600 ? 'standard' : 'full');

/** The scope the user confirms: clamped again; edited words decide the length. */
export function confirmScope(scope: Scope, edited?: { words?: [unknown, unknown]; shape?: ReplyShape }): Scope {
  const words = clampWords(scope.length, edited?.words ?? scope.words);
  return { ...scope, ...(edited?.shape ? { shape: edited.shape } : {}), words, ...(edited?.words ? { length: lengthOfWords(words[1]) } : {}) };
}

export const sizingLabel = (s: Scope) => `${s.length} · ${s.shape} · ${s.words[0]}–${s.words[1]} words`;

const TERSE = /\b(?:brief|briefly|short|quick|one line|tl;?dr|in a sentence)\b/i;
const FULL = /\b(?:in depth|detailed|thorough|full|essay|at length|comprehensive)\b/i;

/** The free rule the study compares the sizer with. */
export function heuristicLength(text: string): ScopeLength {
  if (TERSE.test(text)) return 'terse';
  if (FULL.test(text)) return 'full';
  const words = text.trim().split(/\s+/).filter(Boolean).length;
  if (words <= 8 && text.includes('?')) return 'terse';
  return words <= 25 ? 'brief' : words <= 80 ? 'standard' : 'full';
}

/** A verdict, or none (with the error when the call failed); `ms` is how long the call took. */
export interface SizerResult {
  scope?: Scope;
  ms: number;
  error?: string;
}

/** Asks the settings' model to size one message: temperature 0, the Venice system prompt stripped. */
export async function sizeRequest(
  settings: Settings,
  text: string,
  streamChatCompletion: (settings: Settings, request: ChatStreamRequest) => Promise<string>,
  now: () => number = Date.now,
): Promise<SizerResult> {
  const started = now();
  try {
    const answer = await streamChatCompletion(settings, {
      model: settings.model,
      apiKey: '',
      temperature: 0,
      stripVeniceSystemPrompt: true,
      messages: [
        { role: 'system', content: SIZER_SYSTEM },
        { role: 'user', content: text },
      ],
    });
    const scope = parseScope(answer);
    return scope ? { scope, ms: now() - started } : { ms: now() - started };
  } catch (e) {
    return { ms: now() - started, error: e instanceof Error ? e.message : String(e) };
  }
}
