// Keeps this device's copy of the account's provider-key vault key. A sign-in
// with the password opens the vault kept in the account's user data (or
// creates it when the account has none); the opened key is stored protected,
// so that a session restore can seal and open keys without the password. A key
// whose id no longer matches the account's vault is stale and counts as none.
// An existing vault is never replaced: one the password does not open (it was
// wrapped before a password reset elsewhere) stays, the keys stay locked here,
// and a device that still holds the vault key rewraps it at its next sign-in.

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

export const VAULT_LOCKED_TEXT =
  'Your saved provider keys are locked on this device: they were sealed under a password your account no longer uses. ' +
  'To unlock them, sign in with your current password on a device where they still open, then sign in again here. ' +
  'Until then, keys you add here stay on this device.';

/** Whether this device can read the account's sealed keys: "none" while the account has no vault yet. */
export type VaultStatus = 'open' | 'locked' | 'none';

const vaultOf = (user: User | null | undefined): VaultRecord | null => {
  const record = (user?.user_metadata as Record<string, unknown> | undefined)?.[VAULT_FIELD];
  return isVaultRecord(record) ? record : null;
};

export function createVaultKeeper(client: SupabaseClient, stores: AccountStores, actionsFunction = 'account-actions') {
  let unlocking: Promise<void> = Promise.resolve();

  async function storedKey(userId: string): Promise<VaultKey | null> {
    const text = await stores.readVaultKey(userId);
    return text ? decodeVaultKey(text) : null;
  }

  async function publish(record: VaultRecord): Promise<void> {
    const { error } = await client.auth.updateUser({ data: { [VAULT_FIELD]: record } });
    if (error) throw new Error(`the key vault could not be saved: ${error.message}`);
  }

  /** Sets the account's vault unless it has one meanwhile; answers the vault the account holds. */
  async function claim(record: VaultRecord): Promise<VaultRecord> {
    const { data, error } = await client.functions.invoke(actionsFunction, { body: { action: 'claim-key-vault', vault: record } });
    const held = (data as { vault?: unknown } | null)?.vault;
    if (error || !isVaultRecord(held)) throw new Error(`the key vault could not be saved: ${error?.message ?? 'no vault came back'}`);
    // The session's copy of the user data then carries the vault too.
    await client.auth.refreshSession();
    return held;
  }

  /** Opens the vault with the password just used to sign in, or creates it when the account has none. */
  async function open(user: User, password: string): Promise<void> {
    let record = vaultOf(user);
    if (!record) {
      const made = await createVault(password);
      // A service whose function cannot claim yet gets the vault as before.
      record = await claim(made.record).catch(async (e: Error) => {
        console.warn('key vault', e.message);
        await publish(made.record);
        return made.record;
      });
      if (record.kid === made.key.kid) {
        await stores.writeVaultKey(user.id, encodeVaultKey(made.key));
        return;
      }
    }
    const opened = await openVault(record, password).catch(() => null);
    if (opened) {
      await stores.writeVaultKey(user.id, encodeVaultKey(opened));
      return;
    }
    // Wrapped with an earlier password: a device still holding the key wraps it with this one.
    const held = await storedKey(user.id);
    if (held && held.kid === record.kid) await publish(await rewrapVault(held, password));
  }

  async function sealer(userId: string): Promise<AccountKeySealer | null> {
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

    sealer,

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

    /** "locked" when the account's vault exists but this device holds no key that opens it. */
    async status(userId: string): Promise<VaultStatus> {
      const { data } = await client.auth.getSession();
      if (data.session?.user.id !== userId || !vaultOf(data.session.user)) return 'none';
      return (await sealer(userId)) ? 'open' : 'locked';
    },

    forget: (userId: string) => stores.forgetVaultKey(userId),
  };
}

export type VaultKeeper = ReturnType<typeof createVaultKeeper>;
