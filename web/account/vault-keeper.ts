// Keeps this device's copy of the account's provider-key vault key. A sign-in
// with the password opens the vault kept in the account's user data (or
// creates it); the opened key is stored protected, so that a session restore
// can seal and open keys without the password. A key whose id no longer
// matches the account's vault is stale and counts as none.

import type { SupabaseClient, User } from '@supabase/supabase-js';
import type { AccountKeySealer } from '../sync/settings-seal';
import type { AccountStores } from './account-stores';
import {
  createVault,
  decodeVaultKey,
  encodeVaultKey,
  isVaultRecord,
  openText,
  openVault,
  rewrapVault,
  sealText,
  type VaultKey,
  type VaultRecord,
} from './key-vault';

const VAULT_FIELD = 'key_vault';

const vaultOf = (user: User | null | undefined): VaultRecord | null => {
  const record = (user?.user_metadata as Record<string, unknown> | undefined)?.[VAULT_FIELD];
  return isVaultRecord(record) ? record : null;
};

export function createVaultKeeper(client: SupabaseClient, stores: AccountStores) {
  let unlocking: Promise<void> = Promise.resolve();

  async function storedKey(userId: string): Promise<VaultKey | null> {
    const text = await stores.readVaultKey(userId);
    return text ? decodeVaultKey(text) : null;
  }

  async function publish(record: VaultRecord): Promise<void> {
    const { error } = await client.auth.updateUser({ data: { [VAULT_FIELD]: record } });
    if (error) throw new Error(`the key vault could not be saved: ${error.message}`);
  }

  /** Opens (or first creates) the vault with the password just used to sign in. */
  async function open(user: User, password: string): Promise<void> {
    const record = vaultOf(user);
    let key: VaultKey | null = null;
    if (record) key = await openVault(record, password).catch(() => null);
    if (!key) {
      // No vault yet, or one wrapped with a password that was reset elsewhere.
      const made = await createVault(password);
      await publish(made.record);
      key = made.key;
    }
    await stores.writeVaultKey(user.id, encodeVaultKey(key));
  }

  return {
    /** Runs a password sign-in; a sealer asked for meanwhile waits until the vault is open. */
    async withPasswordSignIn<T extends { data: { user: User | null; session: unknown } }>(password: string, signIn: () => Promise<T>): Promise<T> {
      let done!: () => void;
      unlocking = new Promise<void>((resolve) => (done = resolve));
      try {
        const result = await signIn();
        if (result.data.session && result.data.user) {
          await open(result.data.user, password).catch((e: Error) => console.warn('key vault', e.message));
        }
        return result;
      } finally {
        done();
      }
    },

    async sealer(userId: string): Promise<AccountKeySealer | null> {
      await unlocking;
      const key = await storedKey(userId);
      if (!key) return null;
      const { data } = await client.auth.getSession();
      const account = vaultOf(data.session?.user);
      if (account && account.kid !== key.kid) {
        stores.forgetVaultKey(userId);
        return null;
      }
      return { seal: (plain) => sealText(key, plain), open: (sealed) => openText(key, sealed) };
    },

    /**
     * After a password change: the same vault key wrapped with the new
     * password. Without a stored key the current password opens the vault.
     */
    async rewrap(user: User, newPassword: string, currentPassword?: string): Promise<void> {
      let key = await storedKey(user.id);
      const record = vaultOf(user);
      if (!key && record && currentPassword) key = await openVault(record, currentPassword).catch(() => null);
      if (!key) return;
      await publish(await rewrapVault(key, newPassword));
      await stores.writeVaultKey(user.id, encodeVaultKey(key));
    },

    forget: (userId: string) => stores.forgetVaultKey(userId),
  };
}

export type VaultKeeper = ReturnType<typeof createVaultKeeper>;
