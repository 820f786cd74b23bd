// What this window knows an account holds of the workspace list and of the
// knowledge documents, per user, from the pushes and reads that succeeded.
// Before the device's data is replaced by another account's, whatever the
// previous account is not known to hold is kept aside (as chats are by their
// bases): nothing that exists only here is cleared away.

import type { Folder } from '../storage/records';
import { folderForUpload } from './local-fields';
import { knowledgeVersion } from './merge-knowledge';
import type { SyncKnowledgeDoc } from './shapes';

/** One user's part. */
export interface HeldAtAccount {
  /** The account holds this folder list (pushed or read and merged). */
  folders(list: readonly Folder[]): void;
  /** The account holds these documents at their versions. */
  knowledge(docs: readonly SyncKnowledgeDoc[]): void;
  /** The list differs from what the account is known to hold. */
  foldersUnsent(list: readonly Folder[]): boolean;
  /** The documents whose version the account is not known to hold. */
  knowledgeUnsent(docs: readonly SyncKnowledgeDoc[]): SyncKnowledgeDoc[];
}

const folderKey = (list: readonly Folder[]) => JSON.stringify(list.map(folderForUpload));

export function heldAtAccount(): (userId: string) => HeldAtAccount {
  const folderLists = new Map<string, string>();
  const versions = new Map<string, Map<string, number>>();
  const versionsOf = (userId: string) => {
    let map = versions.get(userId);
    if (!map) versions.set(userId, (map = new Map()));
    return map;
  };
  return (userId) => ({
    folders: (list) => void folderLists.set(userId, folderKey(list)),
    knowledge(docs) {
      const map = versionsOf(userId);
      for (const d of docs) map.set(d.id, knowledgeVersion(d));
    },
    foldersUnsent: (list) => list.length > 0 && folderLists.get(userId) !== folderKey(list),
    knowledgeUnsent: (docs) => docs.filter((d) => versionsOf(userId).get(d.id) !== knowledgeVersion(d)),
  });
}
