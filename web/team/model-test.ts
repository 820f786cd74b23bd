// The Model Tester's record and the history each contender sees in the next
// round, by the test's context rule.

import { modelLabel } from '../models/catalogue';
import type { ChatMessage } from '../providers/chat-request';

export type ContextMode = 'winner' | 'all' | 'own';

export interface ModelTestReply {
  id: string;
  model: string;
  host?: string;
  text: string;
  status: 'streaming' | 'done' | 'error';
  ms?: number;
  costUsd?: number;
  error?: string;
}

export interface ModelTestRound {
  id: string;
  prompt: string;
  at: number;
  replies: ModelTestReply[];
  winnerId?: string;
}

export interface ModelTestState {
  models: string[];
  hosts: (string | null)[];
  contextMode: ContextMode;
  rounds: ModelTestRound[];
  costUsd?: number;
}

export const DEFAULT_LINE_UP = ['z-ai/glm-5.2', 'minimax/minimax-m3', 'gemma-4-uncensored'];
export const MAX_CONTENDERS = 6;
export const MIN_CONTENDERS = 2;
export const TESTER_INTERRUPTED = 'Interrupted.';

export interface TesterSettings {
  systemPrompt?: string;
  systemPromptOn?: boolean;
  userSkill?: string;
  userSkillOn?: boolean;
}

const usable = (r: ModelTestReply) => r.status === 'done' && r.text.trim() !== '';

/** The `hosts` list always matches the line-up in length. */
export const padHosts = (hosts: readonly (string | null | undefined)[], n: number): (string | null)[] =>
  Array.from({ length: n }, (_, i) => hosts[i] ?? null);

function systemOf(settings: TesterSettings, arena: ModelTestState, model: string): string {
  const parts = [
    settings.systemPromptOn !== false ? (settings.systemPrompt ?? '').trim() : '',
    settings.userSkillOn !== false ? (settings.userSkill ?? '').trim() : '',
    arena.contextMode === 'all'
      ? `You are ${modelLabel(model)}, one of ${arena.models.length} AI models answering the same prompts in parallel. Prior turns show every contender's answer, labeled. Write only YOUR OWN next answer — never speak for the other models.`
      : '',
  ];
  return parts.filter(Boolean).join('\n\n');
}

export function modelTestMessages(settings: TesterSettings, arena: ModelTestState, model: string, prompt: string): ChatMessage[] {
  const out: ChatMessage[] = [];
  const system = systemOf(settings, arena, model);
  if (system) out.push({ role: 'system', content: system });
  for (const round of arena.rounds) {
    const replies = round.replies.filter(usable);
    if (replies.length === 0) continue;
    let answer: string | undefined;
    if (arena.contextMode === 'winner') answer = (replies.find((r) => r.id === round.winnerId) ?? replies[0]).text;
    else if (arena.contextMode === 'all') answer = replies.map((r) => `[${modelLabel(r.model)}]:\n${r.text}`).join('\n\n———\n\n');
    else answer = replies.find((r) => r.model === model)?.text;
    if (answer === undefined) continue;
    out.push({ role: 'user', content: round.prompt }, { role: 'assistant', content: answer });
  }
  out.push({ role: 'user', content: prompt });
  return out;
}

/** In "winner" mode the next round waits for a pick once the last round has a finished reply. */
export function winnerOwed(arena: ModelTestState): boolean {
  const last = arena.rounds.at(-1);
  return arena.contextMode === 'winner' && !!last && !last.winnerId && last.replies.some((r) => r.status === 'done');
}

export function winsOf(arena: ModelTestState, model: string): number {
  return arena.rounds.filter((r) => r.replies.find((x) => x.id === r.winnerId)?.model === model).length;
}

export const crownIn = (round: ModelTestRound, replyId: string): ModelTestRound =>
  round.winnerId === replyId ? { ...round, winnerId: undefined } : { ...round, winnerId: replyId };

/** Replies a closed window left streaming are stored as interrupted errors (no new status: other devices read this list). */
export function settleInterrupted(arena: ModelTestState): ModelTestState {
  if (!arena.rounds.some((r) => r.replies.some((x) => x.status === 'streaming'))) return arena;
  return {
    ...arena,
    rounds: arena.rounds.map((r) => ({ ...r, replies: r.replies.map((x) => (x.status === 'streaming' ? { ...x, status: 'error' as const, error: TESTER_INTERRUPTED } : x)) })),
  };
}
