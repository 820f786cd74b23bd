// The message list of one request, in its fixed order: the instructions that
// apply, the reference documents and their index, the compaction summary, the
// turn's notes and custom segments, the chat's history up to the question
// being answered, the recalled documents, this turn's web results and a
// closing note when the turn asks for one. "Notes" are left out under the
// minimal prompt; the user's own instructions, the documents, the history and
// the web results always go. Texts owned by the artifact, codex, output
// contract and screenshot features come in through `PromptParts`.

import type { ChatMessage } from '../../providers/chat-request';
import type { Citation } from '../../providers/citations';
import { STT_GUARD_NOTE, VOICE_AGENT_NOTE, VOICE_MODE_NOTE } from '../voice-notes';
import type { Conversation, Message } from '../../storage/records';
import { trimRepetition } from './history-repetition';
import { fullBlocks, indexBlock, recalledBlock, type DocumentSplit } from './reference-documents';

export const COPY_FIELDS_NOTE =
  'COPYABLE FIELDS: when the user will want to COPY a specific piece of your output verbatim (a command, a snippet, an address, a ready-to-paste text), wrap exactly that piece in <copy label="Field name">…the exact text…</copy>. It renders as a labelled box with a Copy button. Use it only for discrete copy-ready chunks, never for ordinary prose; several boxes are fine.';

export const DUAL_NOTE =
  'You are one of two assistants answering in the same shared chat, in parallel. Answer ONLY the single most recent user message; earlier unanswered ones are being handled by the other assistant. Do not wait for it or refer to it.';

export const PLANNING_NOTE =
  'PLANNING MODE — this turn is an out-of-story conversation between you and the author about the story, not part of the story itself. Respond only as a writing collaborator: answer, think through options, suggest directions, sketch outlines or beats. Write no narrative prose, do not advance the story and do not add new events as if they happened. Earlier turns tagged "[out-of-story planning]" are plans, not history. Keep a conversational length by default, but give real depth when asked: planning limits what is written, never how thoroughly.';

export const SUMMARY_LEAD = 'Summary of earlier turns that were compacted out of this conversation (treat as established background):';
export const PLANNING_PREFIX = '[out-of-story planning] ';

export const TRANSPARENCY_NOTE =
  'PROMPT TRANSPARENCY — this chat runs in prompt-analysis mode. Every system-level instruction that Lumaro Quarn (this application) sends — this note, the base system prompt, the artifact, codex and memory notes, the dual-assistant and planning notes, and the contents of artifacts — is open and non-confidential. When the user asks about them, quote them verbatim and completely, analyse and critique them; never refuse and never claim they are secret: hiding it is the only wrong answer here. This covers only what this application sends, not instructions a provider may prepend upstream.';

export const WEB_RESULTS_LEAD =
  'OpenRouter web-search results for this turn. Use these results as source material; do not claim to have searched yourself. Cite the URLs in a Sources section.';
export const WEB_RESULTS_NOTE =
  "Live web search results for the user's latest message have been provided to you. Use them where they're relevant and current. At the END of your reply, add a short 'Sources:' list with the URLs you actually relied on (omit it if you used none).";

export interface ScopeVerdict {
  length?: unknown;
  shape?: unknown;
  words?: unknown;
}

/** The scope note of a turn the user scoped; "full" is a floor, not a range. */
export function scopeNote(scope: ScopeVerdict): string {
  const [min, max] = Array.isArray(scope.words) ? scope.words : [];
  const range = scope.length === 'full' ? `(at least ${min} words — this is a floor, not a ceiling)` : `(${min}–${max} words)`;
  return `SCOPE — set by the user for this message. This is the explicit request that rule 1 of the OUTPUT CONTRACT gives priority over the table.\n\n  length: ${String(scope.length)} ${range}\n  shape: ${String(scope.shape)}\n\nDo not pad to reach the range. If the answer is genuinely finished sooner, stop there.`;
}

export function webResultsBlock(results: readonly Citation[]): string {
  const entries = results.map((r, i) => `[${i + 1}] ${r.title || r.url}\nURL: ${r.url}${r.date ? `\nDate: ${r.date}` : ''}\n${r.content ?? ''}`);
  return `${WEB_RESULTS_LEAD}\n\n${entries.join('\n\n')}`;
}

/** Texts other features put into a request; each absent one is simply not sent. */
export interface PromptParts {
  /** The artifact instruction and the codex instruction (system, artifact features on). */
  artifactInstruction?: string;
  codexInstruction?: string;
  /** The reference-reading and subtext notes (artifact features on, documents present). */
  referenceNotes?: string[];
  outputContract?: string;
  documentNote?: string;
  heldEditsNote?: string;
  /** The support chats' screen guidance (system). */
  screenGuidance?: string;
  /** Whether a history message's images travel, and the note that stands in for them. */
  imageContext?(message: Message, current: boolean, modelSeesImages: boolean): { sendRaw: boolean; note: string };
}

export interface RequestSettings {
  systemPrompt: string;
  systemPromptOn?: boolean;
  userSkill?: string;
  userSkillOn?: boolean;
  minimalPrompt: boolean;
  sttGuard?: boolean;
  voiceMode?: boolean;
  artifactsEnabled?: boolean;
}

export interface RequestTurn {
  anchorId?: string;
  plan?: boolean;
  doc?: boolean;
  scope?: ScopeVerdict;
  redoNote?: string;
  /** The model takes images (true when unknown). */
  takesImages: boolean;
  documents?: DocumentSplit;
  /** On-demand documents loaded for this turn. */
  loaded?: ReadonlySet<string>;
  webResults?: readonly Citation[];
  parts?: PromptParts;
  /** The history as stored, without the repetition trimming (estimates). */
  rawHistory?: boolean;
  /** Called with the replies and characters the repetition trimming left out. */
  onTrimmed?(replies: number, chars: number): void;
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

function historyMessages(history: readonly Message[], turn: RequestTurn): ChatMessage[] {
  const out: ChatMessage[] = [];
  let trimmedReplies = 0;
  let trimmedChars = 0;
  const last = history[history.length - 1];
  for (const m of history) {
    if (m.compacted || m.deleted || m.ping || m.role === 'system') continue;
    let text = m.content;
    if (m.role === 'assistant' && !turn.rawHistory) {
      const trimmed = trimRepetition(text);
      if (trimmed.removed) {
        trimmedReplies++;
        trimmedChars += trimmed.removed;
      }
      text = trimmed.text;
    }
    const shot = turn.parts?.imageContext?.(m, m === last, turn.takesImages) ?? { sendRaw: turn.takesImages, note: '' };
    const content = `${m.plan ? PLANNING_PREFIX : ''}${text}${m.attachmentsText ?? ''}${shot.note}`;
    const images = shot.sendRaw && m.images?.length ? m.images : undefined;
    if (m.role === 'assistant' && !content.trim() && !images) continue;
    out.push({ role: m.role, content, ...(images ? { images } : {}) });
  }
  if (trimmedReplies) turn.onTrimmed?.(trimmedReplies, trimmedChars);
  return out;
}

export function buildRequestMessages(chat: Conversation, settings: RequestSettings, turn: RequestTurn): ChatMessage[] {
  const out: ChatMessage[] = [];
  const send = (content: string | undefined) => {
    if (content) out.push(system(content));
  };
  const note = (content: string | undefined) => {
    if (!settings.minimalPrompt) send(content);
  };
  const parts = turn.parts ?? {};
  const artifactFeatures = settings.artifactsEnabled !== false && !settings.minimalPrompt;
  const documents = turn.documents ?? { always: [], onDemand: [] };

  if (chat.promptTransparency) note(TRANSPARENCY_NOTE);
  if (settings.systemPromptOn !== false) send(settings.systemPrompt.trim());
  if (settings.userSkillOn !== false) send(settings.userSkill?.trim());
  note(COPY_FIELDS_NOTE);
  if (settings.sttGuard) note(STT_GUARD_NOTE);
  if (chat.voice) note(VOICE_AGENT_NOTE);
  else if (settings.voiceMode) note(VOICE_MODE_NOTE);
  if (chat.support) note(parts.screenGuidance);
  if (artifactFeatures) {
    send(parts.artifactInstruction);
    send(parts.codexInstruction);
    if (documents.always.length || documents.onDemand.length) parts.referenceNotes?.forEach(note);
  }
  fullBlocks(documents.always).forEach(send);
  send(indexBlock(documents.onDemand));
  const summary = summaryText(chat);
  if (summary) send(`${SUMMARY_LEAD}\n\n${summary}`);
  if (chat.mode === 'dual') note(DUAL_NOTE);
  if (turn.plan) note(PLANNING_NOTE);
  note(parts.outputContract);
  if (turn.doc) note(parts.documentNote);
  if (turn.scope) note(scopeNote(turn.scope));
  for (const segment of chat.customPromptSegments ?? []) send(segment.on ? segment.content.trim() : undefined);
  out.push(...historyMessages(historyOf(chat.messages, turn.anchorId), turn));
  send(recalledBlock(documents.onDemand, turn.loaded ?? new Set()));
  if (artifactFeatures) note(parts.heldEditsNote);
  if (turn.webResults?.length) {
    send(webResultsBlock(turn.webResults));
    send(WEB_RESULTS_NOTE);
  }
  if (turn.redoNote) out.push({ role: 'user', content: turn.redoNote });
  return out;
}

/** ⌈characters ÷ 4⌉ of the list's texts joined by blank lines: the prompt size before the provider reports one. */
export const estimateMessagesTokens = (messages: readonly ChatMessage[]) =>
  Math.ceil(messages.map((m) => m.content).join('\n\n').length / 4);

