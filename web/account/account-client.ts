// The account client: the service's client library set up once with this
// device's session storage, the signed-in user, the remembered profiles and
// the account operations the screens call.

import { createClient, type AuthChangeEvent, type Session, type SupabaseClient } from '@supabase/supabase-js';
import { deviceAccountStores, type AccountStores } from './account-stores';
import { isDeadSessionError, type ProfileSummary } from './profiles';
import { serviceConfig, type AccountServiceConfig } from './service-config';
import { createVaultKeeper, type VaultKeeper } from './vault-keeper';

export const NOT_REMEMBERED = "That account isn't remembered on this device — sign in again.";

export type AuthListener = (event: AuthChangeEvent, session: Session | null) => void;

export interface AccountClient {
  client: SupabaseClient;
  config: AccountServiceConfig;
  stores: AccountStores;
  vault: VaultKeeper;
  currentUserId(): string | null;
  /** Auth events, delivered outside the library's lock (so listeners may call it). */
  onAuth(listener: AuthListener): () => void;
  listProfiles(): ProfileSummary[];
  forgetProfile(userId: string): void;
  switchProfile(userId: string): Promise<string | null>;
  signOutAllProfiles(): Promise<{ error: { message: string } | null }>;
  setRememberMe(on: boolean): void;
  /** The account-actions function deleting the signed-in account → null or the error text. */
  deleteAccountAtService(): Promise<string | null>;
}

export function createAccountClient(config: AccountServiceConfig, stores: AccountStores): AccountClient {
  const client = createClient(config.url, config.anonKey, {
    auth: { storage: stores.sessionStorage, persistSession: true, autoRefreshToken: true, detectSessionInUrl: true },
  });
  const vault = createVaultKeeper(client, stores, config.accountActionsFunction);
  const listeners = new Set<AuthListener>();
  let userId: string | null = null;

  function rememberSession(session: Session): void {
    void stores.saveProfile({
      userId: session.user.id,
      email: session.user.email ?? '',
      remembered: stores.rememberMe(),
      accessToken: session.access_token,
      refreshToken: session.refresh_token,
    });
  }

  client.auth.onAuthStateChange((event, session) => {
    userId = session?.user.id ?? null;
    if (session) rememberSession(session);
    // The library holds its lock while it notifies; listeners run after it.
    setTimeout(() => listeners.forEach((l) => l(event, session)), 0);
  });

  return {
    client,
    config,
    stores,
    vault,
    currentUserId: () => userId,
    onAuth(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    listProfiles: () => stores.profiles().map(({ userId: id, email, remembered }) => ({ userId: id, email, remembered })),
    forgetProfile: (id) => stores.forgetProfile(id),

    async switchProfile(id) {
      const profile = stores.profiles().find((p) => p.userId === id);
      if (!profile) return NOT_REMEMBERED;
      stores.setRememberMe(profile.remembered);
      // Tokens this device cannot open (another user's keyring) restore nothing.
      const tokens = await stores.openTokens(profile);
      if (!tokens) return NOT_REMEMBERED;
      const { error } = await client.auth.setSession({ access_token: tokens.accessToken, refresh_token: tokens.refreshToken });
      if (!error) return null;
      if (isDeadSessionError(error.message)) stores.forgetProfile(id);
      return error.message;
    },

    async signOutAllProfiles() {
      const leaving = new Set([...stores.profiles().map((p) => p.userId), ...(userId ? [userId] : [])]);
      // Local scope: this device leaves the accounts; other devices stay signed in.
      const { error } = await client.auth.signOut({ scope: 'local' });
      stores.forgetAllProfiles();
      for (const id of leaving) vault.forget(id);
      return { error: error ? { message: error.message } : null };
    },

    setRememberMe: (on) => stores.setRememberMe(on),

    async deleteAccountAtService() {
      const { data, error } = await client.functions.invoke(config.accountActionsFunction, { body: { action: 'delete-account' } });
      const failed = (data as { error?: unknown } | null)?.error;
      if (error) return (await functionErrorText(error)) || 'Could not delete the account.';
      if (failed) return typeof failed === 'string' ? failed : 'Could not delete the account.';
      return null;
    },
  };
}

/** The `error` text a failed server function answered with, else the library's message. */
async function functionErrorText(error: { message?: string; context?: unknown }): Promise<string> {
  const response = error.context as Response | undefined;
  if (response && typeof response.json === 'function') {
    const body = await response.json().catch(() => null) as { error?: unknown } | null;
    if (typeof body?.error === 'string') return body.error;
  }
  return error.message ?? '';
}

let opened: Promise<AccountClient> | undefined;

/** The one account client of this document. */
export function accountClient(): Promise<AccountClient> {
  opened ??= serviceConfig().then((config) => createAccountClient(config, deviceAccountStores()));
  return opened;
}
