// The workspace of this document over the real storage layer, with the
// synchronisation engine bound to it and to the account client.

import type { AccountClient } from '../account/account-client';
import { isNativeShell } from '../platform/bridge';
import { nativeFs } from '../platform/fs';
import {
  dataDir,
  deleteConversation,
  listConversations,
  loadFolders,
  loadKnowledge,
  loadSettings,
  saveConversation,
  saveFolders,
  saveKnowledge,
  saveSettings,
  setChatsDir,
} from '../storage';
import type { Conversation } from '../storage/records';
import { downloadBackup, folderBackup } from './chat-backup';
import type { SyncKnowledgeDoc } from './shapes';
import { createSyncEngine, type SyncEngine } from './sync-engine';
import { createWorkspace, type Workspace } from './workspace';

// A data address, not a blob: the download must survive the reload that follows a sign-out.
function download(name: string, text: string): void {
  const a = document.createElement('a');
  a.href = `data:application/json;charset=utf-8,${encodeURIComponent(text)}`;
  a.download = name;
  a.click();
}

async function readChats(): Promise<Conversation[]> {
  try {
    return await listConversations();
  } catch (e) {
    console.warn('chats could not be read', (e as Error).message);
    return [];
  }
}

export interface DeviceWorkspace {
  workspace: Workspace;
  sync: SyncEngine;
}

export async function openDeviceWorkspace(account: AccountClient): Promise<DeviceWorkspace> {
  const settings = await loadSettings();
  setChatsDir(settings.chatsDir);
  const [chats, folders, knowledge] = await Promise.all([readChats(), loadFolders(), loadKnowledge()]);
  let sync: SyncEngine | undefined;
  const workspace = createWorkspace(
    { settings, chats, folders, knowledge: (knowledge?.entries ?? []) as SyncKnowledgeDoc[] },
    {
      saveChat: saveConversation,
      deleteChat: deleteConversation,
      saveFolders,
      saveKnowledge: (entries) => saveKnowledge({ entries }),
      saveSettings,
      planBackup: () => (isNativeShell() ? folderBackup(nativeFs, dataDir) : downloadBackup(download)),
    },
    (id) => sync?.schedulePush(id),
  );
  sync = createSyncEngine({
    client: account.client,
    currentUserId: account.currentUserId,
    host: workspace,
    sealer: (userId) => account.vault.sealer(userId),
    store: localStorage,
  });
  return { workspace, sync };
}
