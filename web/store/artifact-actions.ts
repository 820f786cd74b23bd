// What the artifact panel and the artifacts page do to the records: promotion
// to the shelf, copies into other chats and onto the workspace shelf, kinds
// and modes, containers, and the download texts.
// Pure: each takes the records and gives the changed ones.

import type { Conversation, Folder } from '../storage/records';
import { artifactMode, artifactsOf, nextArtifactMode, removeArtifacts, reviseArtifact, sameName, withArtifactMode, type Artifact, type ArtifactMode } from '../storage/artifact-rules';
import { fitFileName } from '../common/file-names';

export const NEW_CONTAINER_NAME = 'New container';

/**
 * The artifact moved from the chat onto the shelf: it keeps its id, the chat
 * keeps sending it through a reference with the same scope and switch, and the
 * chat records a tombstone so a sync does not bring the old copy back.
 */
export function promoteToShelf(chat: Conversation, library: Conversation, id: string, now: number): { chat: Conversation; library: Conversation } | undefined {
  if (chat.library) return undefined;
  const artifact = artifactsOf(chat.artifacts).find((a) => a.id === id);
  if (!artifact) return undefined;
  const shelved: Artifact = { ...artifact, sourceChatId: artifact.sourceChatId ?? chat.id, copiedAt: artifact.copiedAt ?? now };
  const reference = { artId: id, ...(artifact.scope ? { scope: artifact.scope } : {}), ...(artifact.disabled ? { disabled: true } : {}) };
  const left = removeArtifacts(chat, [id], now);
  return {
    chat: { ...left, attachments: [...(chat.attachments ?? []).filter((r) => r.artId !== id), reference] },
    library: { ...library, artifacts: [...(library.artifacts ?? []), shelved] },
  };
}

/**
 * The target chat with a copy of the artifact. One of the same name is revised
 * in place (a revision "edit", its id kept), so the target's history holds
 * what the copy replaced; otherwise the copy is appended with a new id.
 */
export function copyArtifactToChat(artifact: Artifact, sourceChatId: string, target: Conversation, now: number, newId: () => string): Conversation {
  const { container: _container, revisions: _revisions, pending: _pending, ...copied } = artifact;
  const marks = { sourceId: artifact.id, sourceChatId, copiedAt: now, disabled: false };
  const list = target.artifacts ?? [];
  const index = list.findIndex((a) => artifactsOf([a]).length === 1 && sameName((a as Artifact).name, artifact.name));
  if (index >= 0) {
    const revised = reviseArtifact(list[index] as Artifact, { ...copied, ...marks }, 'edit', now);
    delete revised.container;
    return { ...target, artifacts: list.map((a, i) => (i === index ? revised : a)) };
  }
  return { ...target, artifacts: [...list, { ...copied, ...marks, id: newId() }] };
}

type Containers = NonNullable<Conversation['artifactContainers']>;

const mapArtifacts = (chat: Conversation, change: (a: Artifact) => Artifact): Conversation => ({
  ...chat,
  artifacts: (chat.artifacts ?? []).map((a) => (artifactsOf([a]).length === 1 ? change(a as Artifact) : a)),
});

export function createContainer(chat: Conversation, id: string, fromArtifact?: string): Conversation {
  const containers: Containers = [...(chat.artifactContainers ?? []), { id, name: NEW_CONTAINER_NAME }];
  const next = { ...chat, artifactContainers: containers };
  return fromArtifact ? moveToContainer(next, fromArtifact, id) : next;
}

export const renameContainer = (chat: Conversation, id: string, name: string): Conversation => ({
  ...chat,
  artifactContainers: (chat.artifactContainers ?? []).map((c) => (c.id === id ? { ...c, name: name.trim() || 'Untitled' } : c)),
});

/** The container goes; its artifacts stay, outside any container. */
export function deleteContainer(chat: Conversation, id: string): Conversation {
  const kept = mapArtifacts(chat, (a) => {
    if (a.container !== id) return a;
    const { container: _gone, ...rest } = a;
    return rest;
  });
  return { ...kept, artifactContainers: (chat.artifactContainers ?? []).filter((c) => c.id !== id) };
}

export function moveToContainer(chat: Conversation, artifactId: string, containerId: string | undefined): Conversation {
  return mapArtifacts(chat, (a) => {
    if (a.id !== artifactId) return a;
    const { container: _old, ...rest } = a;
    return containerId ? { ...rest, container: containerId } : rest;
  });
}

export const setContainerMode = (chat: Conversation, containerId: string, mode: ArtifactMode): Conversation =>
  mapArtifacts(chat, (a) => (a.container === containerId ? withArtifactMode(a, mode) : a));

/** Letters, digits, "_", "." and "-" kept, every other run one "_", at most 80 characters, "artifact" when empty; with `ending`, within the file system's bytes. */
export function safeFileName(name: string, ending = ''): string {
  const kept = Array.from(name.trim().replace(/[^\p{L}\p{N}_.-]+/gu, '_')).slice(0, 80).join('');
  return fitFileName(kept || 'artifact', ending);
}

/** "# <name>", a blank line and the content per artifact, separated by rules. */
export function documentsText(artifacts: readonly Artifact[], markHidden = false): string {
  return artifacts.map((a) => `# ${a.name}${markHidden && a.disabled ? ' (hidden)' : ''}\n\n${a.content}`).join('\n\n---\n\n');
}

export const downloadAllName = (chat: Pick<Conversation, 'title'>) => safeFileName(chat.title || 'pellin', '-artifacts.md');

const artifactIn = (chat: Conversation | undefined, id: string) => artifactsOf(chat?.artifacts).find((a) => a.id === id);

/**
 * The chat's workspace with the artifact on its shared shelf, marked as a copy
 * of this chat's artifact: the entry of the same id is replaced where it
 * stands, otherwise it is appended switched on.
 */
export function shareToWorkspaceShelf(chat: Conversation, folder: Folder, artifactId: string, now: number): Folder | undefined {
  const artifact = artifactIn(chat, artifactId);
  if (!artifact || chat.folderId !== folder.id) return undefined;
  const shared: Artifact = { ...artifact, sourceId: artifact.id, sourceChatId: chat.id, copiedAt: now };
  const shelf = folder.sharedArtifacts ?? [];
  // Shared again after an earlier removal: the removal's tombstone no longer holds.
  const stones = folder.deletedArtifacts?.filter((t) => t.id !== artifact.id);
  const rest = { ...folder, ...(stones ? { deletedArtifacts: stones } : {}) };
  if (stones && !stones.length) delete rest.deletedArtifacts;
  if (shelf.some((a) => a.id === artifact.id)) return { ...rest, sharedArtifacts: shelf.map((a) => (a.id === artifact.id ? shared : a)) };
  return { ...rest, sharedArtifacts: [...shelf, { ...shared, disabled: false }] };
}

export const PROCESS_TITLE_MAX = 48;

/** A fresh chat made into the "Process" chat of an artifact: its title, and a marked copy as its only artifact, in no container. */
export function asProcessChat(fresh: Conversation, artifact: Artifact, sourceChatId: string, now: number, id: string): Conversation {
  const { container: _c, revisions: _r, pending: _p, ...copied } = artifact;
  const copy: Artifact = { ...copied, id, scope: 'always', disabled: false, sourceId: artifact.id, sourceChatId, copiedAt: now };
  return { ...fresh, title: `Process: ${artifact.name}`.slice(0, PROCESS_TITLE_MAX), artifacts: [copy] };
}

/** Sets the kind, or removes it for an empty choice. */
/** The artifact with the chosen kind, or without one for an empty choice. */
export function withKind(a: Artifact, kind: string): Artifact {
  const { kind: _old, ...rest } = a;
  return kind ? { ...rest, kind } : rest;
}

export const setArtifactKind = (chat: Conversation, id: string, kind: string): Conversation =>
  mapArtifacts(chat, (a) => (a.id === id ? withKind(a, kind) : a));

export const cycleArtifactMode = (chat: Conversation, id: string): Conversation =>
  mapArtifacts(chat, (a) => (a.id === id ? withArtifactMode(a, nextArtifactMode(artifactMode(a))) : a));

export const toggleContainerFolded = (chat: Conversation, id: string): Conversation => ({
  ...chat,
  artifactContainers: (chat.artifactContainers ?? []).map((c) => (c.id === id ? { ...c, collapsed: !c.collapsed } : c)),
});

export const containerOf = (chat: Conversation | undefined, id: string) => (chat?.artifactContainers ?? []).find((c) => c.id === id);

export const containerMembers = (chat: Conversation | undefined, id: string) => artifactsOf(chat?.artifacts).filter((a) => a.container === id);

/** A container's members as one Markdown file named after it; none for an empty container. */
export function containerExport(chat: Conversation, id: string): { fileName: string; text: string } | undefined {
  const container = containerOf(chat, id);
  const members = containerMembers(chat, id);
  if (!container || !members.length) return undefined;
  return { fileName: safeFileName(container.name, '.md'), text: documentsText(members) };
}
