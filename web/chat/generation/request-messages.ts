// The message list of one request: the instructions that apply, the chat's
// history up to the question being answered, and a closing note when the turn
// asks for one. "Notes" are left out under the minimal prompt; the user's own
// instructions and the history always go.

import type { ChatMessage } from '../chat-request';
import type { Conversation, Message } from '../../storage/records';

export const COPY_FIELDS_NOTE =
  'COPYABLE FIELDS: when the user will want to COPY a specific piece of your output verbatim (a command, a snippet, an address, a ready-to-paste text), wrap exactly that piece in <copy label="Field name">…the exact text…</copy>. It renders as a labelled box with a Copy button. Use it only for discrete copy-ready chunks, never for ordinary prose; several boxes are fine.';

export const DUAL_NOTE =
  'You are one of two assistants answering in the same shared chat, in parallel. Answer ONLY the single most recent user message; earlier unanswered ones are being handled by the other assistant. Do not wait for it or refer to it.';

export const PLANNING_NOTE =
  'PLANNING MODE — this turn is an out-of-story conversation between you and the author about the story, not part of the story itself. Respond only as a writing collaborator: answer, think through options, suggest directions, sketch outlines or beats. Write no narrative prose, do not advance the story and do not add new events as if they happened. Earlier turns tagged "[out-of-story planning]" are plans, not history. Keep a conversational length by default, but give real depth when asked: planning limits what is written, never how thoroughly.';

export const SUMMARY_LEAD = 'Summary of earlier turns that were compacted out of this conversation (treat as established background):';
export const PLANNING_PREFIX = '[out-of-story planning] ';

export interface RequestSettings {
  systemPrompt: string;
  systemPromptOn?: boolean;
  userSkill?: string;
  userSkillOn?: boolean;
  minimalPrompt: boolean;
}

export interface RequestTurn {
  anchorId?: string;
  plan?: boolean;
  redoNote?: string;
  /** The model takes images (true when unknown). */
  takesImages: boolean;
}

const system = (content: string): ChatMessage => ({ role: 'system', content });

function summaryText(chat: Conversation): string {
  const excluded = new Set(chat.summaryExcluded ?? []);
  return (chat.summary ?? '')
    .split('\n')
    .filter((_line, i) => !excluded.has(i))
    .join('\n')
    .trim();
}

/** The history up to and including the anchor (all of it when the anchor is gone). */
function historyOf(messages: readonly Message[], anchorId: string | undefined): readonly Message[] {
  const at = anchorId === undefined ? -1 : messages.findIndex((m) => m.id === anchorId);
  return at < 0 ? messages : messages.slice(0, at + 1);
}

function historyMessage(m: Message, takesImages: boolean): ChatMessage | undefined {
  if (m.role === 'system') return undefined;
  const content = `${m.plan ? PLANNING_PREFIX : ''}${m.content}${m.attachmentsText ?? ''}`;
  const images = takesImages && m.images?.length ? m.images : undefined;
  if (m.role === 'assistant' && !content.trim() && !images) return undefined;
  return { role: m.role, content, ...(images ? { images } : {}) };
}

export function buildRequestMessages(chat: Conversation, settings: RequestSettings, turn: RequestTurn): ChatMessage[] {
  const out: ChatMessage[] = [];
  const note = (content: string) => {
    if (!settings.minimalPrompt) out.push(system(content));
  };
  const prompt = settings.systemPrompt.trim();
  if (settings.systemPromptOn !== false && prompt) out.push(system(prompt));
  const skill = settings.userSkill?.trim();
  if (settings.userSkillOn !== false && skill) out.push(system(skill));
  note(COPY_FIELDS_NOTE);
  const summary = summaryText(chat);
  if (summary) out.push(system(`${SUMMARY_LEAD}\n\n${summary}`));
  if (chat.mode === 'dual') note(DUAL_NOTE);
  if (turn.plan) note(PLANNING_NOTE);
  for (const segment of chat.customPromptSegments ?? []) {
    const content = segment.content.trim();
    if (segment.on && content) out.push(system(content));
  }
  for (const m of historyOf(chat.messages, turn.anchorId)) {
    if (m.compacted || m.deleted || m.ping) continue;
    const entry = historyMessage(m, turn.takesImages);
    if (entry) out.push(entry);
  }
  if (turn.redoNote) out.push({ role: 'user', content: turn.redoNote });
  return out;
}

/** ⌈characters ÷ 4⌉ of the list's texts joined by blank lines: the prompt size before the provider reports one. */
export const estimateMessagesTokens = (messages: readonly ChatMessage[]) =>
  Math.ceil(messages.map((m) => m.content).join('\n\n').length / 4);
