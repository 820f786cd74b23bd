// Where this device keeps account state: the remember-me flag, the client
// library's session, the remembered profiles and the provider-key vault key.
// Remember-me on keeps them in the persistent browser store, off in the
// per-session one. Under the shell every token and the vault key are written
// protected by the shell, like the provider keys; a value that cannot be
// opened (another machine or user) reads as absent.

import { serialByKey } from '../common/serial';
import { invokeNative, isNativeShell } from '../platform/bridge';
import { isDeviceSealed } from '../models/key-fields';
import { createDeviceKeySealer } from '../storage/key-sealing';
import { parseProfiles, uniteProfiles, withProfile, type AccountProfile } from './profiles';

const REMEMBER_ME = 'lq-remember-me';
const PROFILES = 'lq-profiles';
const SESSION_PROFILES = 'lq-session-profiles';
const VAULT_PREFIX = 'lq-vault-key:';

export interface SecretBox {
  protect(value: string): Promise<string>;
  /** The plain value, or null when it cannot be opened here. */
  open(value: string): Promise<string | null>;
}

export function shellSecretBox(invoke: (name: string, args: Record<string, unknown>) => Promise<unknown>): SecretBox {
  const sealer = createDeviceKeySealer(invoke);
  return {
    protect: (value) => sealer.seal(value),
    async open(value) {
      const plain = await sealer.open(value);
      return isDeviceSealed(plain) ? null : plain;
    },
  };
}

const plainBox: SecretBox = { protect: async (v) => v, open: async (v) => (isDeviceSealed(v) ? null : v) };

export interface AccountStores {
  rememberMe(): boolean;
  setRememberMe(on: boolean): void;
  /** The client library's storage adapter. */
  sessionStorage: {
    getItem(key: string): Promise<string | null>;
    setItem(key: string, value: string): Promise<void>;
    removeItem(key: string): Promise<void>;
  };
  profiles(): AccountProfile[];
  saveProfile(profile: AccountProfile): Promise<void>;
  forgetProfile(userId: string): void;
  forgetAllProfiles(): void;
  /** The profile's tokens, opened. */
  openTokens(profile: AccountProfile): Promise<{ accessToken: string; refreshToken: string } | null>;
  readVaultKey(userId: string): Promise<string | null>;
  writeVaultKey(userId: string, encoded: string): Promise<void>;
  forgetVaultKey(userId: string): void;
}

function quietly(write: () => void): void {
  try {
    write();
  } catch {
    // a full or unavailable browser store loses only this write
  }
}

export function createAccountStores(persistent: Storage, session: Storage, box: SecretBox): AccountStores {
  const rememberMe = () => persistent.getItem(REMEMBER_ME) !== 'false';
  const active = () => (rememberMe() ? persistent : session);
  const inactive = () => (rememberMe() ? session : persistent);
  const serial = serialByKey<() => Promise<void>, void>((_key, job) => job());

  const readList = (store: Storage, remembered: boolean) => parseProfiles(store.getItem(remembered ? PROFILES : SESSION_PROFILES), remembered);
  const writeList = (store: Storage, key: string, list: AccountProfile[]) =>
    quietly(() => store.setItem(key, JSON.stringify(list.map(({ remembered: _r, ...rest }) => rest))));

  return {
    rememberMe,
    setRememberMe: (on) => quietly(() => persistent.setItem(REMEMBER_ME, String(on))),

    sessionStorage: {
      async getItem(key) {
        const value = active().getItem(key);
        return value === null ? null : box.open(value);
      },
      async setItem(key, value) {
        const sealed = await box.protect(value);
        quietly(() => active().setItem(key, sealed));
        quietly(() => inactive().removeItem(key));
      },
      async removeItem(key) {
        quietly(() => persistent.removeItem(key));
        quietly(() => session.removeItem(key));
      },
    },

    profiles: () => uniteProfiles(readList(persistent, true), readList(session, false)),

    saveProfile: (profile) =>
      serial('profiles', async () => {
        const sealed = { ...profile, accessToken: await box.protect(profile.accessToken), refreshToken: await box.protect(profile.refreshToken) };
        const [own, other] = profile.remembered ? [persistent, session] : [session, persistent];
        writeList(own, profile.remembered ? PROFILES : SESSION_PROFILES, withProfile(readList(own, profile.remembered), sealed));
        const others = readList(other, !profile.remembered);
        writeList(other, profile.remembered ? SESSION_PROFILES : PROFILES, others.filter((p) => p.userId !== profile.userId));
      }),

    forgetProfile(userId) {
      writeList(persistent, PROFILES, readList(persistent, true).filter((p) => p.userId !== userId));
      writeList(session, SESSION_PROFILES, readList(session, false).filter((p) => p.userId !== userId));
    },

    forgetAllProfiles() {
      quietly(() => persistent.removeItem(PROFILES));
      quietly(() => session.removeItem(SESSION_PROFILES));
    },

    async openTokens(profile) {
      const refreshToken = await box.open(profile.refreshToken);
      if (refreshToken === null) return null;
      return { accessToken: (await box.open(profile.accessToken)) ?? '', refreshToken };
    },

    async readVaultKey(userId) {
      const value = persistent.getItem(VAULT_PREFIX + userId) ?? session.getItem(VAULT_PREFIX + userId);
      return value === null ? null : box.open(value);
    },
    async writeVaultKey(userId, encoded) {
      const sealed = await box.protect(encoded);
      quietly(() => active().setItem(VAULT_PREFIX + userId, sealed));
      quietly(() => inactive().removeItem(VAULT_PREFIX + userId));
    },
    forgetVaultKey(userId) {
      quietly(() => persistent.removeItem(VAULT_PREFIX + userId));
      quietly(() => session.removeItem(VAULT_PREFIX + userId));
    },
  };
}

export function deviceAccountStores(): AccountStores {
  return createAccountStores(localStorage, sessionStorage, isNativeShell() ? shellSecretBox(invokeNative) : plainBox);
}
