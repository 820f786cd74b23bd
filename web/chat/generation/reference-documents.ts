// The documents a chat sends with its requests: which belong to it (its own,
// its workspace shelf's switched on for it, the Library's attached to it),
// which go in full every turn and which are listed in an index until the model
// recalls them, and the system blocks each becomes.

import type { Conversation, Folder } from '../../storage/records';
import { ARTIFACT_KINDS, artifactKind } from '../artifacts/kinds';
import { chatDocuments, recallHandle, type Artifact } from '../../storage/artifact-rules';

export { chatDocuments };

export type ReferenceDocument = Artifact;

export interface DocumentSplit {
  always: ReferenceDocument[];
  onDemand: ReferenceDocument[];
}

export const RECALL_TURNS = 4;

export const FULL_LEAD = 'Persistent reference material — always in context, provided in full:';
export const RECALLED_LEAD = 'Recalled reference material for this turn — the FULL text of on-demand documents from the index above. Answer from these directly:';
export const INDEX_LEAD = 'On-demand codex index:';
export const INDEX_CLOSING =
  'Note: any indexed document already provided IN FULL later in this context is loaded — answer from it directly, do not <recall> it again.';
export const RECALL_NOTE =
  'You HAVE the reference codexes listed below. You can see each one\'s index/summary right now, so you already know what material you have and what each covers — answer from these summaries when they\'re sufficient (including questions like "what references/artifacts do you have" — never say you have none). When a question needs the FULL detail of one (exact wording, a specific buried fact, or to be sure you\'re not guessing), load it by replying with ONLY its <recall>handle</recall> tag(s) and NO other text; it will be loaded and you\'ll continue with the full text available. In particular, when the user asks you to summarize, analyze, or work through a SPECIFIC codex in detail, recall its full text first — never produce a "summary" that is really just its index card reworded. Don\'t recall something already covered by the always-on material or already answerable from its summary.';

/** The documents a chat sends, split: its own, its shelf's and the Library's; `missing` names those it lists but no shelf holds. */
export function chatDocumentSplit(
  state: { folders: readonly Folder[]; conversations: readonly Conversation[] },
  chat: Conversation,
  settings: { primaryArtifacts?: boolean; secondaryArtifacts?: boolean },
): DocumentSplit & { missing: string[] } {
  const shelf = state.folders.find((f) => f.id === chat.folderId)?.sharedArtifacts ?? [];
  const library = state.conversations.find((c) => c.library)?.artifacts ?? [];
  const { documents, missing } = chatDocuments(chat, shelf, library);
  return { ...splitDocuments(documents, settings), missing };
}

export function splitDocuments(documents: readonly ReferenceDocument[], settings: { primaryArtifacts?: boolean; secondaryArtifacts?: boolean }): DocumentSplit {
  return {
    always: settings.primaryArtifacts === false ? [] : documents.filter((d) => d.scope !== 'ondemand'),
    onDemand: settings.secondaryArtifacts === false ? [] : documents.filter((d) => d.scope === 'ondemand'),
  };
}

const written = (docs: readonly ReferenceDocument[]) => docs.map((d) => `## ${d.name}\n${d.content}`).join('\n\n');
const kindOf = (d: ReferenceDocument) => artifactKind(d.kind);

/** Block of the documents without a kind, then one block per kind in table order. */
export function fullBlocks(always: readonly ReferenceDocument[]): string[] {
  const blocks: string[] = [];
  const plain = always.filter((d) => !kindOf(d));
  if (plain.length) blocks.push(`${FULL_LEAD}\n\n${written(plain)}`);
  for (const kind of ARTIFACT_KINDS) {
    const docs = always.filter((d) => d.kind === kind.key);
    if (docs.length) blocks.push(`${kind.intro}\n\n${written(docs)}`);
  }
  return blocks;
}

const HEADING = /^#{1,6}\s+(.+?)\s*#*\s*$/gm;

/** "covers: " and the headings, or the first text of a document without headings. */
export function summaryOf(content: string): string {
  const headings = [...content.matchAll(HEADING)].map((m) => m[1].trim());
  if (headings.length) return `covers: ${(headings.length >= 3 ? headings.slice(1) : headings).slice(0, 16).join('; ')}`;
  const text = content
    .split('\n')
    .map((l) => l.replace(/^#+/, '').trim())
    .filter(Boolean)
    .join(' ');
  return text.length > 180 ? `${text.slice(0, 180)}…` : text;
}

export function indexEntry(d: ReferenceDocument): string {
  const kind = kindOf(d);
  const label = `<recall>${recallHandle(d)}</recall> — ${kind ? `${kind.icon} ` : ''}${d.name}`;
  return d.cardIndex && d.card?.trim() ? `### ${label}\n${d.card}` : `- ${label} — ${summaryOf(d.content)}`;
}

export function indexBlock(onDemand: readonly ReferenceDocument[]): string | undefined {
  if (!onDemand.length) return undefined;
  return `${RECALL_NOTE}\n\n${INDEX_LEAD}\n${onDemand.map(indexEntry).join('\n\n')}\n\n${INDEX_CLOSING}`;
}

export function recalledBlock(onDemand: readonly ReferenceDocument[], loaded: ReadonlySet<string>): string | undefined {
  const docs = onDemand.filter((d) => loaded.has(d.id));
  return docs.length ? `${RECALLED_LEAD}\n\n${written(docs)}` : undefined;
}

/** Documents recalled within the last 4 turns, plus those recalled during this run. */
export function loadedIds(chat: Conversation, recalledNow: Iterable<string>): Set<string> {
  const count = chat.messages.length;
  const ids = new Set((chat.recalled ?? []).filter((r) => count - r.turn <= RECALL_TURNS).map((r) => r.id));
  for (const id of recalledNow) ids.add(id);
  return ids;
}

/** The stored list after a reply: every loaded id, those recalled by tag this run (and new ones) at `turn`, others keeping theirs. */
export function storedRecalls(previous: Conversation['recalled'], loaded: Iterable<string>, byTag: ReadonlySet<string>, turn: number): { id: string; turn: number }[] {
  const before = new Map((previous ?? []).map((r) => [r.id, r.turn]));
  return [...loaded].map((id) => ({ id, turn: byTag.has(id) || !before.has(id) ? turn : before.get(id)! }));
}
