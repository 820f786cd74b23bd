// The provider key fields of the settings record, the key library's records,
// and the marks of the two ways a key value is sealed. A leaf: the key store,
// the sealing code, sync and the chat client all build on it.

export type ProviderKeyField = 'apiKey' | 'openrouterApiKey' | 'routewayApiKey';
export type KeyProvider = 'venice' | 'openrouter' | 'routeway';

export const KEY_FIELDS: readonly ProviderKeyField[] = ['apiKey', 'openrouterApiKey', 'routewayApiKey'];

export const KEY_FIELD_OF: Record<KeyProvider, ProviderKeyField> = {
  venice: 'apiKey',
  openrouter: 'openrouterApiKey',
  routeway: 'routewayApiKey',
};

export const PROVIDER_OF_KEY_FIELD: Record<ProviderKeyField, KeyProvider> = {
  apiKey: 'venice',
  openrouterApiKey: 'openrouter',
  routewayApiKey: 'routeway',
};

export interface ArchivedKey {
  id: string;
  key: string;
  savedAt: number;
}

export interface UsageCharge {
  usd: number;
  at: number;
}

export interface SavedProviderKey {
  id: string;
  provider: ProviderKeyField;
  name: string;
  key: string;
  createdAt?: number;
  archived?: ArchivedKey[];
  usageCharges?: Record<string, UsageCharge>;
  budget?: number;
  spent?: number;
  budgetStartedAt?: number;
}

// ---- sealing marks ----

/**
 * Start of a value sealed at rest on this device (by the shell, for this
 * machine's user). One still carrying it after loading could not be opened
 * here: the key is locked on this device.
 */
export const DEVICE_SEAL_MARKER = 'lq-sealed:v1:';

/** Start of a value sealed with the account's vault key, the form keys are uploaded in. */
export const ACCOUNT_SEAL_MARKER = 'lqseal1:';

export function isDeviceSealed(value: unknown): value is string {
  return typeof value === 'string' && value.startsWith(DEVICE_SEAL_MARKER);
}

export function isAccountSealed(value: unknown): value is string {
  return typeof value === 'string' && value.startsWith(ACCOUNT_SEAL_MARKER);
}

// ---- which providers can be called ----

/** The settings fields these rules read. */
export interface ProviderAccess {
  apiKey?: string;
  openrouterApiKey?: string;
  routewayApiKey?: string;
  veniceEnabled?: boolean;
  openrouterEnabled?: boolean;
  routewayEnabled?: boolean;
}

const SWITCH_OF: Record<KeyProvider, keyof ProviderAccess> = {
  venice: 'veniceEnabled',
  openrouter: 'openrouterEnabled',
  routeway: 'routewayEnabled',
};

export function isProviderEnabled(settings: ProviderAccess, provider: KeyProvider): boolean {
  return settings[SWITCH_OF[provider]] !== false;
}

/** The provider's key, trimmed; "" when there is none or it is locked on this device. */
export function providerKey(settings: ProviderAccess, provider: KeyProvider): string {
  const value = settings[KEY_FIELD_OF[provider]];
  return isDeviceSealed(value) ? '' : (value ?? '').trim();
}

export function hasProviderKey(settings: ProviderAccess, provider: KeyProvider): boolean {
  return isProviderEnabled(settings, provider) && providerKey(settings, provider) !== '';
}
