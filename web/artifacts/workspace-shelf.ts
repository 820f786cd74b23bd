// The workspace's shared library as one chat sees it: which shared documents
// this chat sends, and taking a document off the shared library.

import type { Conversation, Folder } from '../storage/records';
import { withTombstones } from '../storage/artifact-rules';

/** The id added to or removed from the chat's `groupArtifactsOn`. */
export function toggleGroupArtifact(chat: Conversation, id: string): Conversation {
  const on = chat.groupArtifactsOn ?? [];
  const next = on.includes(id) ? on.filter((x) => x !== id) : [...on, id];
  const { groupArtifactsOn: _old, ...rest } = chat;
  return next.length ? { ...rest, groupArtifactsOn: next } : rest;
}

/** The folder without the shared document, tombstoned so a sync does not bring it back. */
export function unshareArtifact(folder: Folder, id: string, at: number): Folder {
  if (!(folder.sharedArtifacts ?? []).some((a) => a.id === id)) return folder;
  return {
    ...folder,
    sharedArtifacts: (folder.sharedArtifacts ?? []).filter((a) => a.id !== id),
    deletedArtifacts: withTombstones((folder.deletedArtifacts ?? []).filter((t) => t.id !== id), [id], at),
  };
}
