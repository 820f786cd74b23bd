// What the artifacts page does to the records, and the figures it shows:
// attaching shelf documents by reference, collections, edits, the lineage of
// copies and the counts across all chats. Pure: each takes records and gives
// the changed ones or a text.

import { isOrdinaryChat } from '../storage/conversation';
import type { Conversation, Folder } from '../storage/records';
import { sortWorkspaces } from '../store/chat-lists';
import { isSystemChat } from '../store/views';
import { artifactsOf, reviseArtifact, type Artifact } from '../storage/artifact-rules';
import { ARTIFACT_KINDS } from '../chat/artifacts/kinds';
import { formatCount } from '../common/format';
import { shownMarkdown } from '../ui/shown-markdown';
import { countWords, estimateTokens } from '../common/text-measure';

const s = (n: number) => (n === 1 ? '' : 's');

export const isAttached = (chat: Pick<Conversation, 'attachments'>, docId: string) => (chat.attachments ?? []).some((r) => r.artId === docId);

/** Attaches the shelf document by reference, or takes every reference to it away. */
export function toggleShelfAttachment(chat: Conversation, docId: string): Conversation {
  const refs = chat.attachments ?? [];
  if (isAttached(chat, docId)) return { ...chat, attachments: refs.filter((r) => r.artId !== docId) };
  return { ...chat, attachments: [...refs, { artId: docId }] };
}

/** The number of ordinary chats that attach the document. */
export const shelfUseCount = (chats: readonly Conversation[], docId: string) => chats.filter((c) => isOrdinaryChat(c) && isAttached(c, docId)).length;

/** The names stored on the artifact; the field goes when none are left. */
export function setCollections(artifact: Artifact, names: readonly string[]): Artifact {
  const { collections: _old, ...rest } = artifact;
  return names.length ? { ...rest, collections: [...names] } : rest;
}

/** The artifact filed under one more collection; an empty name or one already there changes nothing. */
export function addCollection(artifact: Artifact, name: string): Artifact {
  const trimmed = name.trim();
  const present = artifact.collections ?? [];
  if (!trimmed || present.includes(trimmed)) return artifact;
  return setCollections(artifact, [...present, trimmed]);
}

export const removeCollection = (artifact: Artifact, name: string) => setCollections(artifact, (artifact.collections ?? []).filter((n) => n !== name));

/** A manual edit: the trimmed name, or the old one when blank; the old text kept as a revision. */
export const editShelfDocument = (artifact: Artifact, name: string, content: string, now: number) =>
  reviseArtifact(artifact, { name: name.trim() || artifact.name, content }, 'edit', now);

/** The artifacts of a chat changed by one function where the id matches. */
export function updateArtifact(chat: Conversation, id: string, change: (a: Artifact) => Artifact): Conversation {
  return { ...chat, artifacts: (chat.artifacts ?? []).map((a) => (artifactsOf([a]).length === 1 && (a as Artifact).id === id ? change(a as Artifact) : a)) };
}

export interface ArtifactStats {
  count: number;
  /** Every collection name in use, A–Z. */
  collections: string[];
  /** Per lineage key (the source's id, else the artifact's own), how many artifacts share it. */
  families: Map<string, number>;
}

export const lineageKey = (a: Artifact) => a.sourceId ?? a.id;

/** Counts over every chat but the backend chats of the agent room. */
export function artifactStats(chats: readonly Conversation[]): ArtifactStats {
  const names = new Set<string>();
  const families = new Map<string, number>();
  let count = 0;
  for (const chat of chats) {
    if (chat.backendOf !== undefined) continue;
    for (const a of artifactsOf(chat.artifacts)) {
      count++;
      a.collections?.forEach((n) => names.add(n));
      families.set(lineageKey(a), (families.get(lineageKey(a)) ?? 0) + 1);
    }
  }
  return { count, collections: [...names].sort((a, b) => a.localeCompare(b)), families };
}

const kindKey = (kind: string | undefined) => ARTIFACT_KINDS.find((k) => k.key === kind)?.key;

/** A shelf or chat row's meta line; the chat count only for shelf rows attached anywhere. */
export function rowMeta(a: Artifact, useCount = 0): string {
  const kind = kindKey(a.kind);
  const parts = [
    `${kind ? `${kind} · ` : ''}${a.scope === 'ondemand' ? 'indexed' : 'always'}`,
    `${formatCount(countWords(a.content))} w · ~${formatCount(estimateTokens(a.content))} tok`,
  ];
  if (useCount > 0) parts.push(`in ${useCount} chat${s(useCount)}`);
  return parts.join(' · ');
}

/** The first 90 characters with white space collapsed. */
/** The first 90 characters of what the document shows (its notes for the models left out), white space collapsed. */
export const rowPreview = (text: string) => shownMarkdown(text).replace(/\s+/g, ' ').trim().slice(0, 90);

/** The detail column's meta line. */
export function detailMeta(a: Artifact, chat: Pick<Conversation, 'title'> | undefined): string {
  const kind = kindKey(a.kind);
  const earlier = a.revisions?.length ?? 0;
  return [
    chat?.title || 'Untitled',
    ...(kind ? [kind] : []),
    a.scope === 'ondemand' ? 'on-demand' : 'always sent',
    `${formatCount(countWords(a.content))} words`,
    `~${formatCount(estimateTokens(a.content))} tok`,
    ...(a.disabled ? ['disabled'] : []),
    ...(earlier ? [`${earlier} earlier version${s(earlier)}`] : []),
  ].join(' · ');
}

/** Where the artifact came from and how many copies share its family; undefined when there is nothing to say. */
export function lineageLine(a: Artifact, chats: readonly Conversation[], stats: ArtifactStats): string | undefined {
  const family = stats.families.get(lineageKey(a)) ?? 1;
  const source = a.sourceId === undefined ? undefined : findSource(chats, a.sourceId, a.sourceChatId);
  if (!source && family <= 1) return undefined;
  const origin = source ? `Copied from “${source.artifact.name}” in ${source.chat.title || 'Untitled'}` : 'Original';
  return family > 1 ? `${origin} · ${family} copies in the library` : origin;
}

function findSource(chats: readonly Conversation[], id: string, chatId: string | undefined) {
  const ordered = [...chats.filter((c) => c.id === chatId), ...chats.filter((c) => c.id !== chatId && c.backendOf === undefined)];
  for (const chat of ordered) {
    const artifact = artifactsOf(chat.artifacts).find((x) => x.id === id);
    if (artifact) return { chat, artifact };
  }
  return undefined;
}

/** The chats a shelf document may be attached to from the page. */
export const attachableChats = (chats: readonly Conversation[]) =>
  chats.filter((c) => !c.library && !c.voice && c.swarm === undefined && c.arena === undefined && c.backendOf === undefined && !c.archived);

export interface RailList {
  groups: { folder: Folder; chats: Conversation[] }[];
  ungrouped: Conversation[];
  /** How many chats the rail lists. */
  count: number;
}

const hasDocuments = (c: Conversation) => artifactsOf(c.artifacts).length > 0 || (c.attachments ?? []).length > 0;

/** The Artifacts rail: unarchived non-system chats per unarchived workspace, then those in none; with `onlyWithDocuments` only chats that hold or attach any. */
export function railChats(chats: readonly Conversation[], folders: readonly Folder[], onlyWithDocuments: boolean, sort: string): RailList {
  const matching = chats.filter((c) => !c.archived && !isSystemChat(c) && (!onlyWithDocuments || hasDocuments(c)));
  const known = new Set(folders.map((f) => f.id));
  const groups = sortWorkspaces(folders.filter((f) => !f.archived), chats, sort)
    .map((folder) => ({ folder, chats: matching.filter((c) => c.folderId === folder.id) }))
    .filter((g) => g.chats.length > 0);
  const ungrouped = matching.filter((c) => !(c.folderId && known.has(c.folderId)));
  return { groups, ungrouped, count: ungrouped.length + groups.reduce((n, g) => n + g.chats.length, 0) };
}
