// What synchronisation needs of the main window: the current in-memory values
// (read at the moment of use, never a copy from the start of a run), the
// setters that put a result on screen, and the storage writes.

import type { Conversation, Folder } from '../storage/records';
import type { Settings } from '../storage/settings';
import type { SettingsUpdateOptions } from '../storage/settings-updates';
import type { SyncKnowledgeDoc } from './shapes';

export type RemoteStatus = 'pending' | 'synced' | 'error';

/** Workspaces and knowledge documents kept beside the chats. */
export interface BackupExtras {
  folders?: readonly Folder[];
  knowledge?: readonly SyncKnowledgeDoc[];
}

export interface ChatBackup {
  /** Where the chats will be kept, in words the confirmation can show. */
  location: string;
  write(chats: readonly Conversation[], extras?: BackupExtras): Promise<void>;
}

export interface SyncHost {
  chats(): readonly Conversation[];
  /** Replaces the chat list on screen; stores nothing. */
  setChats(list: Conversation[]): void;
  saveChat(chat: Conversation): Promise<void>;
  deleteChatFile(id: string): Promise<void>;
  selectedChatId(): string | null;
  /** Selects a chat, or none. */
  selectChat(id: string | null): void;
  showingStartView(): boolean;

  folders(): readonly Folder[];
  setFolders(list: Folder[]): void;
  saveFolders(list: Folder[]): Promise<void>;

  knowledge(): readonly SyncKnowledgeDoc[];
  setKnowledge(list: SyncKnowledgeDoc[]): void;
  saveKnowledge(list: SyncKnowledgeDoc[]): Promise<void>;

  settings(): Settings;
  /**
   * Applies a change through the settings queue, with the record current at its
   * turn; saves and makes the result current. A change with `fromAccount` is
   * not marked pending.
   */
  updateSettings(change: (current: Settings) => Settings, options?: SettingsUpdateOptions): Promise<Settings>;

  /** A reply is queued or running in some chat. */
  isGenerating(): boolean;
  /** The chat's save counter, raised by every local save. */
  writeCounter(id: string): number;
  /** Sets the remote part of a chat's save status (only chats that have one). */
  setRemoteStatus(id: string, status: RemoteStatus, at?: number): void;
  /** Every save status loses its remote part. */
  clearRemoteStatuses(): void;

  logEvent(type: string, detail: string): void;
  /** A fresh place for chats that must be kept before local data is replaced. */
  planBackup(): ChatBackup;
  /** Tells the user something that needs no answer. */
  notify(text: string): void;
}
