// A finished reply's artifact post-processing, in its order: save calls typed
// as text become tags, then artifact, codex, visibility and rename tags are
// read out, tool saves join the writes, and the output header is taken off.
// Also what the request carries for artifacts (`artifactPromptParts`).

import type { Decision } from '../../store/generation-fields';
import type { PromptParts } from '../generation/request-messages';
import type { Conversation, Message } from '../../storage/records';
import type { ReplyChanges } from './commit-writes';
import { ARMED_DOCUMENT_NOTE, ARTIFACT_INSTRUCTION, CODEX_AUTO_NOTE, CODEX_PROPOSE_NOTE, REFERENCE_READING_NOTE, SIMPLE_INSTRUCTION, SUBTEXT_NOTE, heldEditsNote } from './instructions';
import { outFields, OUTPUT_CONTRACT, parseOutTag } from './output-contract';
import { convertTextToolCalls, maskCopyTags, maskWriteTags, parseArtifactTags, parseCodexTags, parseRenameTags, parseVisibilityTags, withToolSaves, type ToolSave } from './reply-tags';
import { artifactsOf } from '../../storage/artifact-rules';

export interface ArtifactSettings {
  artifactsEnabled?: boolean;
  simpleArtifacts?: boolean;
  codexMode?: string;
  outputContract?: boolean;
}

export const NO_CHANGES: ReplyChanges = { hide: [], show: [], renames: [], writes: [], proposals: [] };

export function textCallDecision(n: number): Decision {
  return {
    key: 'text_tool_call',
    by: 'rule',
    question: 'Did the reply contain a save_artifact call written as text instead of sent as a tool call?',
    verdict: `yes, ${n} call${n === 1 ? '' : 's'}`,
    action: 'saved as an artifact, and the markup removed from the reply',
  };
}

export interface ProcessedReply {
  content: string;
  changes: ReplyChanges;
  fields: Pick<Message, 'artifactVia' | 'artifactsInline' | 'outLength' | 'outShape' | 'outRule'>;
  decisions: Decision[];
}

/** The text a last-reply tag copies: the chat's last assistant message with text that is not deleted or a ping. */
export function previousReplyText(messages: readonly Message[]): string | undefined {
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i];
    if (m.role === 'assistant' && !m.deleted && !m.ping && m.content.trim()) return m.content;
  }
  return undefined;
}

/** Whether a reply's artifact tags are acted on (and so hidden), or left in it as text. */
const readsArtifactTags = (settings: ArtifactSettings) => settings.artifactsEnabled !== false;

/** The streaming text shown for a reply: tags that its finished processing will take out are masked, others stay as the reply will keep them. */
export function liveReplyText(text: string, settings: ArtifactSettings, raw: boolean): string {
  if (raw) return text;
  return readsArtifactTags(settings) ? maskWriteTags(text) : maskCopyTags(text);
}

export function processReplyArtifacts(reply: string, settings: ArtifactSettings, previous: string | undefined, saves: readonly ToolSave[]): ProcessedReply {
  let content = reply;
  let changes = NO_CHANGES;
  const decisions: Decision[] = [];
  const fields: ProcessedReply['fields'] = {};
  if (readsArtifactTags(settings)) {
    const converted = convertTextToolCalls(content);
    if (converted.converted) decisions.push(textCallDecision(converted.converted));
    const tagged = parseArtifactTags(converted.text, previous);
    const codex = parseCodexTags(tagged.cleaned);
    const visibility = parseVisibilityTags(codex.cleaned);
    const renamed = parseRenameTags(visibility.cleaned);
    const saved = withToolSaves(renamed.cleaned, tagged.writes, saves);
    content = saved.text;
    changes = { hide: visibility.hide, show: visibility.show, renames: renamed.renames, writes: saved.writes, proposals: codex.proposals };
    if (saved.via) fields.artifactVia = saved.via;
    if (saved.writes.length) fields.artifactsInline = saved.writes.map((w) => ({ name: w.name, content: w.content }));
  }
  const header = parseOutTag(content);
  return { content: header.body.trim(), changes, fields: { ...fields, ...outFields(header.out) }, decisions };
}

/** The artifact texts of a request; request assembly decides which of them go. */
export function artifactPromptParts(chat: Conversation, settings: ArtifactSettings, turn: { doc?: boolean }): PromptParts {
  const parts: PromptParts = {};
  if (settings.outputContract) parts.outputContract = OUTPUT_CONTRACT;
  if (settings.artifactsEnabled === false) return parts;
  const simple = settings.simpleArtifacts === true;
  if (!simple) parts.artifactInstruction = ARTIFACT_INSTRUCTION;
  else if (!turn.doc) parts.artifactInstruction = SIMPLE_INSTRUCTION;
  parts.documentNote = ARMED_DOCUMENT_NOTE;
  const artifacts = artifactsOf(chat.artifacts);
  if (!simple && settings.codexMode !== 'off' && artifacts.some((a) => a.compiled)) parts.codexInstruction = settings.codexMode === 'auto' ? CODEX_AUTO_NOTE : CODEX_PROPOSE_NOTE;
  parts.referenceNotes = simple ? [SUBTEXT_NOTE] : [REFERENCE_READING_NOTE, SUBTEXT_NOTE];
  const held = heldEditsNote(artifacts);
  if (held) parts.heldEditsNote = held;
  return parts;
}
