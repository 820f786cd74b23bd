// A place for chats (and workspaces and knowledge documents) that have not
// reached the account, before local data is replaced: a new folder in the
// data folder under the shell, a downloaded file in a browser.

import type { FileSystem } from '../platform/fs';
import { joinPath } from '../storage/paths';
import type { Conversation } from '../storage/records';
import type { BackupExtras, ChatBackup } from './sync-host';

const stamp = (at: Date) => at.toISOString().replace(/[-:]/g, '').replace('T', '-').slice(0, 15);

export function folderBackup(fs: FileSystem, dataDir: () => Promise<string>, at = new Date()): ChatBackup {
  const name = `unsynced-chats-${stamp(at)}`;
  let path: string | undefined;
  return {
    get location() {
      return path ?? `the folder ${name} in your data folder`;
    },
    async write(chats, extras = {}) {
      path = joinPath(await dataDir(), name);
      await fs.mkdir(path);
      for (const chat of chats) await fs.writeTextFile(joinPath(path, `${chat.id}.json`), JSON.stringify(chat, null, 2));
      // No chat id takes these names: they are reserved beside the chats.
      if (extras.folders) await fs.writeTextFile(joinPath(path, 'folders.json'), JSON.stringify(extras.folders, null, 2));
      if (extras.knowledge) await fs.writeTextFile(joinPath(path, 'knowledge.json'), JSON.stringify({ entries: extras.knowledge }, null, 2));
    },
  };
}

export function downloadBackup(download: (name: string, text: string) => void, at = new Date()): ChatBackup {
  const name = `lumaro-unsynced-chats-${stamp(at)}.json`;
  return {
    location: `the downloaded file ${name}`,
    async write(chats: readonly Conversation[], extras: BackupExtras = {}) {
      const kept = extras.folders || extras.knowledge ? { chats, ...extras } : chats;
      download(name, JSON.stringify(kept, null, 2));
    },
  };
}
