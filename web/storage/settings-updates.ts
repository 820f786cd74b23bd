// `updateSettings`: the one way a settings change becomes current. Calls form
// a queue; a function change sees the record current at its turn, and a failed
// call does not stop the next.

import { serialByKey } from '../common/serial';
import { SETTINGS_RULES, stampEdits } from './field-times';
import type { Conversation } from './records';
import { mergeProviderKeys } from './provider-keys';
import type { Settings } from './settings';
import { KEY_FIELDS, PROVIDER_OF_KEY_FIELD, type KeyProvider } from '../models/key-fields';

export type SettingsChange = Settings | ((current: Settings) => Settings);

export interface SettingsUpdateOptions {
  /**
   * The change comes from the account (a sync download): it is not marked
   * pending, or it would be pushed back, or later win over the account's copy.
   */
  fromAccount?: boolean;
}

export interface SettingsUpdaterDeps {
  current: () => Settings;
  /** Makes a record current: the screen and the reference. */
  setCurrent: (settings: Settings) => void;
  saveSettings: (settings: Settings) => Promise<void>;
  loadSettings: () => Promise<Settings>;
  /** A provider key was added, replaced or removed: that provider's live models are fetched anew with `settings`. */
  providerKeysChanged: (providers: KeyProvider[], settings: Settings) => void;
  /** Sets the chats folder, seeds it when empty and reads its chats. */
  openChatsFolder: (dir: string) => Promise<Conversation[]>;
  /** Replaces the chat list and selects the first chat that is not the Library chat. */
  chatsReplaced: (chats: Conversation[]) => void;
  showError: (text: string) => void;
  /** Marks the settings pending and pushes them 1.5 s later (sync). */
  markSettingsPending: () => void;
  /** The clock of the edit stamps. */
  now?: () => number;
}

/** The key library of `current` merged into `next`, so keys added elsewhere meanwhile survive. */
export function withCurrentKeyLibrary(current: Settings, next: Settings): Settings {
  return { ...next, ...mergeProviderKeys(current, next) };
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** The providers whose active key differs between two records. */
export function changedKeyProviders(before: Settings, after: Settings): KeyProvider[] {
  return KEY_FIELDS.filter((f) => (before[f] ?? '').trim() !== (after[f] ?? '').trim()).map((f) => PROVIDER_OF_KEY_FIELD[f]);
}

export function createSettingsUpdater(deps: SettingsUpdaterDeps) {
  const queue = serialByKey<() => Promise<unknown>, unknown>((_key, job) => job());

  const now = deps.now ?? Date.now;

  /** Makes `next` current; a changed provider key refreshes that provider's live models. */
  function makeCurrent(before: Settings, next: Settings): void {
    deps.setCurrent(next);
    const changed = changedKeyProviders(before, next);
    if (changed.length) deps.providerKeysChanged(changed, next);
  }

  /**
   * A save this device refuses (a read-only folder) is held and retried by the
   * storage layer: the change stays current, shown as not saved, and is marked
   * pending only once it lands, so the account never holds what the disk does not.
   */
  async function apply(change: SettingsChange, options: SettingsUpdateOptions): Promise<Settings> {
    const current = deps.current();
    const wanted = withCurrentKeyLibrary(current, typeof change === 'function' ? change(current) : change);
    const next = options.fromAccount ? wanted : stampEdits(current, wanted, SETTINGS_RULES, now());
    let refused: { error: unknown } | undefined;
    await deps.saveSettings(next).catch((error: unknown) => (refused = { error }));
    makeCurrent(current, next);
    if ((next.chatsDir ?? '').trim() !== (current.chatsDir ?? '').trim()) {
      try {
        deps.chatsReplaced(await deps.openChatsFolder(next.chatsDir));
      } catch (e) {
        deps.showError(`Couldn't switch to that chats folder — check the path. (${errorText(e)})`);
      }
    }
    if (refused) throw refused.error;
    if (!options.fromAccount) deps.markSettingsPending();
    return next;
  }

  /** After a usage charge was stored: the stored key library merged into the current record. */
  async function refreshKeys(): Promise<void> {
    const loaded = await deps.loadSettings();
    const current = deps.current();
    if (loaded.lastSyncUserId !== current.lastSyncUserId) return;
    makeCurrent(current, { ...current, ...mergeProviderKeys(current, loaded) });
    deps.markSettingsPending();
  }

  return {
    /** Settles with the record made current. */
    updateSettings: (change: SettingsChange, options: SettingsUpdateOptions = {}) =>
      queue('settings', () => apply(change, options)) as Promise<Settings>,
    refreshKeysAfterCharge: () => queue('settings', refreshKeys) as Promise<void>,
  };
}
