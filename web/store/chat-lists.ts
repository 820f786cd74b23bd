// What the sidebar lists: workspace order, the groups of each list mode, the
// archive, and the counts and texts of select-to-delete.

import type { Conversation, Folder } from '../storage/records';
import { isSystemChat } from './views';

export type ListMode = 'workspaces' | 'chats' | 'all';

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

/** The chats the sidebar may list at all. */
export const ordinaryChats = (list: readonly Conversation[]) => list.filter((c) => !isSystemChat(c));

export function sortWorkspaces(folders: readonly Folder[], chats: readonly Conversation[], sort: string): Folder[] {
  const sorted = [...folders];
  if (sort === 'alpha') return sorted.sort((a, b) => a.name.localeCompare(b.name));
  if (sort === 'recentChat') {
    const latest = (f: Folder) =>
      chats.reduce((max, c) => (c.folderId === f.id ? Math.max(max, c.updatedAt ?? 0) : max), f.createdAt ?? 0);
    return sorted.sort((a, b) => latest(b) - latest(a));
  }
  return sorted.sort((a, b) => (b.createdAt ?? 0) - (a.createdAt ?? 0));
}

/** A workspace's chats as its group lists them: unpinned, unarchived, not quick, in list order. */
export function workspaceChats(chats: readonly Conversation[], folderId: string): Conversation[] {
  return ordinaryChats(chats).filter((c) => c.folderId === folderId && !c.pinned && !c.archived && !c.quick);
}

export const pinnedChats = (chats: readonly Conversation[]) => ordinaryChats(chats).filter((c) => c.pinned && !c.archived && !c.quick);

export function ungroupedChats(chats: readonly Conversation[], folders: readonly Folder[]): Conversation[] {
  const ids = new Set(folders.map((f) => f.id));
  return ordinaryChats(chats).filter((c) => !c.pinned && !c.archived && !c.quick && !(c.folderId && ids.has(c.folderId)));
}

/** Mode "chats": one workspace's chats newest first, or the 15 most recent without one. */
export function flatChats(chats: readonly Conversation[], folderId: string | undefined): Conversation[] {
  const listed = ordinaryChats(chats)
    .filter((c) => !c.archived && !c.quick && (folderId === undefined || c.folderId === folderId))
    .sort((a, b) => (b.updatedAt ?? 0) - (a.updatedAt ?? 0));
  return folderId === undefined ? listed.slice(0, 15) : listed;
}

export interface ArchivedGroup {
  folders: { folder: Folder; chats: Conversation[] }[];
  chats: Conversation[];
  count: number;
}

export function archivedGroup(chats: readonly Conversation[], folders: readonly Folder[], sort: string): ArchivedGroup {
  const listed = ordinaryChats(chats);
  const archivedFolders = sortWorkspaces(folders.filter((f) => f.archived), chats, sort);
  const archivedIds = new Set(archivedFolders.map((f) => f.id));
  const groups = archivedFolders.map((folder) => ({ folder, chats: listed.filter((c) => c.folderId === folder.id) }));
  const loose = listed.filter((c) => c.archived && !c.quick && !(c.folderId && archivedIds.has(c.folderId)));
  return { folders: groups, chats: loose, count: loose.length + groups.reduce((n, g) => n + g.chats.length, 0) };
}

/** The workspace a new chat goes to; "My chats" is made when none exists. */
export function defaultWorkspaceForNewChat(
  folders: readonly Folder[],
  active: Conversation | undefined,
): { id: string } | { create: 'My chats' } {
  if (active?.folderId && folders.some((f) => f.id === active.folderId)) return { id: active.folderId };
  const newest = [...folders].sort((a, b) => (b.createdAt ?? 0) - (a.createdAt ?? 0))[0];
  return newest ? { id: newest.id } : { create: 'My chats' };
}

/** The chats a bulk delete removes: ticked ones outside ticked workspaces, plus every chat inside one. */
export function selectionToDelete(
  chats: readonly Conversation[],
  chatIds: ReadonlySet<string>,
  folderIds: ReadonlySet<string>,
): string[] {
  return chats
    .filter((c) => (c.folderId && folderIds.has(c.folderId)) || chatIds.has(c.id))
    .map((c) => c.id);
}

export function selectionText(groups: number, chats: number): string {
  const parts = [groups ? plural(groups, 'group') : '', chats ? plural(chats, 'chat') : ''].filter(Boolean);
  return `${parts.join(' · ')} selected`;
}

const idOf = (a: unknown) => (a && typeof a === 'object' ? (a as { id?: unknown }).id : undefined);

/** A chat's own artifacts, leaving out those its workspace's shared list also holds. */
function ownArtifacts(chat: Conversation, folders: readonly Folder[]): NonNullable<Conversation['artifacts']> {
  const shared = new Set((folders.find((f) => f.id === chat.folderId)?.sharedArtifacts ?? []).map(idOf));
  return (chat.artifacts ?? []).filter((a) => !shared.has(idOf(a)));
}

export interface DeleteAskTexts {
  title: string;
  warning?: string;
  /** Artifacts of chats whose workspace stays, which "Promote … to group" would keep. */
  promotable: number;
}

/** The delete confirmation's title, its artifact warning and what could be promoted. */
export function deleteAskTexts(chats: readonly Conversation[], folders: readonly Folder[], allFolders: readonly Folder[] = folders): DeleteAskTexts {
  const title =
    chats.length === 1 && folders.length === 0
      ? `Delete “${chats[0].title || 'Untitled'}”?`
      : `Delete ${[chats.length ? plural(chats.length, 'chat') : '', folders.length ? plural(folders.length, 'group') : ''].filter(Boolean).join(' and ')}?`;
  const gone = new Set(folders.map((f) => f.id));
  const artifacts =
    chats.reduce((n, c) => n + ownArtifacts(c, allFolders).length, 0) + folders.reduce((n, f) => n + (f.sharedArtifacts?.length ?? 0), 0);
  const promotable = chats
    .filter((c) => c.folderId && !gone.has(c.folderId) && allFolders.some((f) => f.id === c.folderId))
    .reduce((n, c) => n + ownArtifacts(c, allFolders).length, 0);
  if (!artifacts) return { title, promotable };
  const both = chats.length > 0 && folders.length > 0;
  const subject = both
    ? `${plural(chats.length, 'chat')} and ${plural(folders.length, 'group')}`
    : folders.length
      ? plural(folders.length, 'group')
      : chats.length === 1
        ? 'This chat'
        : `${chats.length} chats`;
  const single = !both && (chats.length === 1 || folders.length === 1);
  return { title, warning: `${subject} ${single ? 'holds' : 'hold'} ${plural(artifacts, 'artifact')}. They will be deleted too.`, promotable };
}

/** Each staying workspace takes copies of its deleted chats' own artifacts into its shared list. */
export function promoteArtifacts(chats: readonly Conversation[], folders: readonly Folder[], goneFolderIds: ReadonlySet<string>, now: number): Folder[] {
  return folders.map((folder) => {
    if (goneFolderIds.has(folder.id)) return folder;
    const copies = chats
      .filter((c) => c.folderId === folder.id)
      .flatMap((c) =>
        ownArtifacts(c, folders).map((a) => ({ ...a, sourceId: a.id, sourceChatId: c.id, copiedAt: now, disabled: false })),
      );
    if (!copies.length) return folder;
    const ids = new Set(copies.map(idOf));
    return {
      ...folder,
      sharedArtifacts: [...(folder.sharedArtifacts ?? []).filter((a) => !ids.has(idOf(a))), ...copies],
      ...(folder.deletedArtifacts ? { deletedArtifacts: folder.deletedArtifacts.filter((d) => !ids.has(d.id)) } : {}),
    };
  });
}

export interface GroupDeletion {
  /** Every chat of the group, archived ones included. */
  chats: Conversation[];
  /** Where they move: the newest other group, archived or not; none for the last group. */
  heir?: Folder;
  /** The confirmation, asked only when the group holds chats. */
  question?: string;
}

export function planGroupDeletion(folderId: string, chats: readonly Conversation[], folders: readonly Folder[]): GroupDeletion {
  const moving = chats.filter((c) => c.folderId === folderId);
  const heir = folders
    .filter((f) => f.id !== folderId)
    .reduce<Folder | undefined>((best, f) => (!best || (f.createdAt ?? 0) > (best.createdAt ?? 0) ? f : best), undefined);
  if (!moving.length) return { chats: [], heir };
  const archived = moving.filter((c) => c.archived).length;
  const fate = heir ? `will move to "${heir.name}"` : 'will become unfiled (this is your last workspace)';
  const counts = `${moving.length} chat(s)${archived ? ` (${archived} archived)` : ''} ${fate}`;
  return { chats: moving, heir, question: `Delete this workspace? Its ${counts} (not deleted).` };
}
