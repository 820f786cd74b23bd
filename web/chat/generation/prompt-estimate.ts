// Prompt sizes before anything is sent: the estimate of the next request (the
// queue-time figure and the context warning) and the per-turn total of the
// prompt-analysis view, both in ⌈characters ÷ 4⌉ tokens.

import { estimateTokens } from '../../common/text-measure';
import type { Conversation } from '../../storage/records';
import { indexEntry, loadedIds, RECALL_NOTE, type DocumentSplit, type ReferenceDocument } from './reference-documents';
import { buildRequestMessages, DUAL_NOTE, SUMMARY_LEAD, TRANSPARENCY_NOTE, type PromptParts, type RequestSettings } from './request-messages';

export interface EstimateTurn {
  anchorId?: string;
  plan?: boolean;
  takesImages: boolean;
  documents: DocumentSplit;
  parts?: PromptParts;
}

/** Documents recalled within 4 turns count as full, the others as indexed. */
export function referenceSplit(chat: Conversation, documents: DocumentSplit): { full: ReferenceDocument[]; indexed: ReferenceDocument[] } {
  const loaded = loadedIds(chat, []);
  return {
    full: [...documents.always, ...documents.onDemand.filter((d) => loaded.has(d.id))],
    indexed: documents.onDemand.filter((d) => !loaded.has(d.id)),
  };
}

/** The next request's size: no screen-guidance, document or scope note, recent recalls as full documents, raw history without web results. */
export function estimatePrompt(chat: Conversation, settings: RequestSettings, turn: EstimateTurn): number {
  return estimateTokens(promptText(chat, settings, turn));
}

/** The next request's texts, joined as the estimate counts them. */
export function promptText(chat: Conversation, settings: RequestSettings, turn: EstimateTurn): string {
  const split = referenceSplit(chat, turn.documents);
  const list = buildRequestMessages({ ...chat, support: undefined }, settings, {
    anchorId: turn.anchorId,
    plan: turn.plan,
    takesImages: turn.takesImages,
    documents: { always: split.full, onDemand: split.indexed },
    parts: turn.parts,
    rawHistory: true,
  });
  return list.map((m) => m.content).join('\n\n');
}

const docTokens = (d: ReferenceDocument) => estimateTokens(`## ${d.name}\n${d.content}`);

/** The tokens every turn of the chat carries, part by part summed. */
export function promptAnatomy(chat: Conversation, settings: RequestSettings, documents: DocumentSplit, parts: PromptParts = {}): number {
  const split = referenceSplit(chat, documents);
  const on = (flag: boolean | undefined, text: string | undefined) => (flag && text ? estimateTokens(text) : 0);
  const notes = !settings.minimalPrompt;
  const artifacts = notes && settings.artifactsEnabled !== false;
  const live = chat.messages.filter((m) => !m.compacted && !m.deleted).reduce((n, m) => n + m.content.length + (m.attachmentsText?.length ?? 0), 0);
  return (
    on(notes && chat.promptTransparency, TRANSPARENCY_NOTE) +
    on(settings.systemPromptOn !== false, settings.systemPrompt.trim()) +
    on(settings.userSkillOn !== false, settings.userSkill?.trim()) +
    on(artifacts, parts.artifactInstruction) +
    on(artifacts, parts.codexInstruction) +
    split.full.reduce((n, d) => n + docTokens(d), 0) +
    (split.indexed.length ? estimateTokens(RECALL_NOTE) + split.indexed.reduce((n, d) => n + estimateTokens(indexEntry(d)), 0) : 0) +
    on(!!chat.summary?.trim(), `${SUMMARY_LEAD}\n\n${chat.summary ?? ''}`) +
    on(notes && chat.mode === 'dual', DUAL_NOTE) +
    (chat.customPromptSegments ?? []).reduce((n, s) => n + (s.on ? estimateTokens(s.content.trim()) : 0), 0) +
    Math.ceil(live / 4)
  );
}
