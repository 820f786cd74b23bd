// What the prompt-analysis view lists: every system-level note the app adds on
// its own with whether it goes out in this chat, the reference documents as
// they go out this turn, and the size of the whole request. The conditions
// mirror the request assembly, so the view never claims what is not sent.

import type { Settings } from '../../storage/settings';
import type { Conversation } from '../../storage/records';
import { estimateTokens } from '../../common/text-measure';
import { promptAnatomy, referenceSplit } from '../generation/prompt-estimate';
import { RECALL_NOTE, summaryOf, type DocumentSplit, type ReferenceDocument } from '../generation/reference-documents';
import { COPY_FIELDS_NOTE, DUAL_NOTE, PLANNING_NOTE, TRANSPARENCY_NOTE, type PromptParts } from '../generation/request-messages';
import { sentSummary } from '../sizing/compaction-rules';
import { STT_GUARD_NOTE, VOICE_AGENT_NOTE, VOICE_MODE_NOTE } from '../voice-notes';

export interface BuiltInSegment {
  id: string;
  label: string;
  on: boolean;
  content: string;
  hint?: string;
}

export interface AnalysisInputs {
  planning?: boolean;
  documents: DocumentSplit;
  /** Texts of the artifact, codex and reference-reading features (`referenceNotes`: the weighting rules when sent, then the subtext rules). */
  parts?: PromptParts;
}

const SETTINGS_HINT = 'Edit in 🧾 System Prompts (⚙ Settings)';
const ARTIFACTS_HINT = 'See 📎 Artifacts';

const names = (docs: readonly ReferenceDocument[]) => docs.map((d) => d.name).join(', ');

/** The built-in rows in their fixed order; under the minimal prompt only the user's own two can be on. */
export function builtInSegments(chat: Conversation, settings: Settings, inputs: AnalysisInputs): BuiltInSegment[] {
  const parts = inputs.parts ?? {};
  const { always, onDemand } = inputs.documents;
  const simple = settings.simpleArtifacts === true;
  const artifacts = settings.artifactsEnabled !== false;
  const compiled = (chat.artifacts ?? []).some((a) => (a as { compiled?: unknown } | null)?.compiled === true);
  const globalPrompt = settings.systemPrompt.trim();
  const skill = settings.userSkill?.trim() ?? '';
  const summary = sentSummary(chat);
  const notes = parts.referenceNotes ?? [];
  const [weighting, subtext] = notes.length > 1 ? notes : [undefined, notes[0]];
  // The reading and subtext notes go with any document, full or on demand.
  const anyDocument = always.length > 0 || onDemand.length > 0;
  const rows: BuiltInSegment[] = [
    { id: 'transparency', label: 'Prompt-analysis mode', on: chat.promptTransparency === true, content: TRANSPARENCY_NOTE, hint: 'Toggle at the top of this tab — lets the model quote & critique the app\'s own prompting' },
    { id: 'global', label: 'Your global system prompt', on: settings.systemPromptOn !== false && !!globalPrompt, content: globalPrompt || '(none set)', hint: SETTINGS_HINT },
    { id: 'userSkill', label: 'Behavior note (from onboarding)', on: settings.userSkillOn !== false && !!skill, content: skill || '(none set — run the interview in ⚙ Settings)', hint: SETTINGS_HINT },
    { id: 'copy', label: 'Copy / formatting note', on: true, content: COPY_FIELDS_NOTE },
    { id: 'stt', label: 'Speech-to-text guard', on: settings.sttGuard === true, content: STT_GUARD_NOTE, hint: 'Toggle in ⚙ Behavior' },
    {
      id: 'voice',
      label: chat.voice ? 'Voice orchestrator note' : 'Voice mode note',
      on: chat.voice === true || settings.voiceMode === true,
      content: chat.voice ? VOICE_AGENT_NOTE : VOICE_MODE_NOTE,
    },
    {
      id: 'artifact-note',
      label: simple ? 'Artifact instruction (simple)' : 'Artifact & codex tooling',
      on: artifacts,
      content: parts.artifactInstruction ?? '',
      hint: 'Toggle in 🧠 Memory & context',
    },
    {
      id: 'codex-note',
      label: 'Codex update handling',
      on: !simple && artifacts && compiled && settings.codexMode !== 'off',
      content: parts.codexInstruction ?? '',
      hint: 'Set in 🧠 Memory & context',
    },
    { id: 'codex-weight', label: 'Foreground/background weighting', on: !simple && artifacts && anyDocument, content: weighting ?? '', hint: 'Shown alongside 📌 Full artifacts' },
    { id: 'subtext', label: 'Subtext (<subtext> blocks)', on: artifacts && anyDocument, content: subtext ?? '', hint: 'Authorial truth that shapes the prose without appearing in it' },
    {
      id: 'artifacts-full',
      label: `Full artifact text (${always.length} 📌 Full)`,
      on: always.length > 0,
      content: `The full content of: ${names(always)}.\n\nSee the 📎 Artifacts tab for the actual text — not repeated here.`,
      hint: ARTIFACTS_HINT,
    },
    {
      id: 'recall-index',
      label: `On-demand artifact index (${onDemand.length} 🗂/🧠)`,
      on: onDemand.length > 0,
      content: `${RECALL_NOTE}\n\n(+ an index line per: ${names(onDemand)})`,
      hint: ARTIFACTS_HINT,
    },
    { id: 'summary', label: 'Compacted-turns summary', on: !!summary, content: summary },
    { id: 'dual', label: 'Dual-agent note', on: chat.mode === 'dual', content: DUAL_NOTE },
    { id: 'plan', label: 'Planning mode', on: inputs.planning === true, content: inputs.planning ? PLANNING_NOTE : '', hint: 'Toggle 🗒 Plan in the composer' },
  ];
  if (!settings.minimalPrompt) return rows;
  return rows.map((r) => (r.id === 'global' || r.id === 'userSkill' ? r : { ...r, on: false }));
}

/** What a row costs each turn: nothing while it is off. */
export const rowTokens = (row: Pick<BuiltInSegment, 'on' | 'content'>) => (row.on && row.content ? estimateTokens(row.content) : 0);

export interface SentReference {
  full: { name: string; recalled: boolean; tokens: number }[];
  index: string[];
  summary?: { text: string; tokens: number };
}

/** The documents as they go out this turn: full ones (recalled on-demand ones marked), the index lines, the recap. */
export function referenceSentThisTurn(chat: Conversation, documents: DocumentSplit): SentReference {
  const split = referenceSplit(chat, documents);
  const onDemand = new Set(documents.onDemand.map((d) => d.id));
  const summary = sentSummary(chat);
  return {
    full: split.full.map((d) => ({ name: d.name, recalled: onDemand.has(d.id), tokens: estimateTokens(`## ${d.name}\n${d.content}`) })),
    index: split.indexed.map((d) => `- ${d.name} — ${summaryOf(d.content)}`),
    ...(summary ? { summary: { text: summary, tokens: estimateTokens(summary) } } : {}),
  };
}

export interface WholeRequest {
  total: number;
  prefix: number;
  conversation: number;
  liveMessages: number;
}

/** The per-turn total split into the cacheable prefix and the live conversation. */
export function wholeRequest(chat: Conversation, settings: Settings, documents: DocumentSplit, parts?: PromptParts): WholeRequest {
  const live = chat.messages.filter((m) => !m.compacted && !m.deleted);
  const conversation = Math.ceil(live.reduce((n, m) => n + m.content.length + (m.attachmentsText?.length ?? 0), 0) / 4);
  const total = promptAnatomy(chat, settings, documents, parts);
  return { total, prefix: Math.max(0, total - conversation), conversation, liveMessages: live.length };
}
