// Where the account service is and how the interface names its parts. The
// built-in values come from the build; a test or local run overrides the
// address and public key explicitly: under the shell through the native
// `service_config` command (environment variables of the program), in a
// browser through `/service-config.json` on the page's own origin, which may
// also name the support address. Nothing here is ever read from synced
// settings or the data folder.

import { invokeNative, isNativeShell } from '../platform/bridge';

export interface AccountServiceConfig {
  url: string;
  anonKey: string;
  /** Name of the server function that deletes an account. */
  accountActionsFunction: string;
  /** Empty when the deployment names none: no address is shown then. */
  supportEmail: string;
}

type Override = Partial<Pick<AccountServiceConfig, 'url' | 'anonKey' | 'supportEmail'>>;

const env = import.meta.env;

export const BUILT_IN_CONFIG: AccountServiceConfig = {
  url: env.VITE_ACCOUNT_SERVICE_URL || 'https://account-service.invalid',
  anonKey: env.VITE_ACCOUNT_SERVICE_KEY || 'no-public-key-configured',
  accountActionsFunction: env.VITE_ACCOUNT_ACTIONS_FUNCTION || 'account-actions',
  supportEmail: env.VITE_SUPPORT_EMAIL || '',
};

/** What a `{ accountService: {url, anonKey} | null, supportEmail? }` answer overrides: the service only as a pair. */
export function readOverride(answer: unknown): Override | null {
  const a = answer as { accountService?: unknown; supportEmail?: unknown } | null;
  const o = a?.accountService as Partial<Record<'url' | 'anonKey', unknown>> | null | undefined;
  const service = o && typeof o.url === 'string' && typeof o.anonKey === 'string' && o.url && o.anonKey ? { url: o.url, anonKey: o.anonKey } : {};
  const support = typeof a?.supportEmail === 'string' && a.supportEmail.trim() ? { supportEmail: a.supportEmail.trim() } : {};
  const found = { ...service, ...support };
  return Object.keys(found).length ? found : null;
}

async function fetchOverride(): Promise<Override | null> {
  try {
    if (isNativeShell()) return readOverride(await invokeNative('service_config'));
    const res = await fetch('/service-config.json', { cache: 'no-store' });
    // A web host answers unknown paths with the main document: that is no override.
    return res.ok ? readOverride(await res.json()) : null;
  } catch {
    return null;
  }
}

let loaded: Promise<AccountServiceConfig> | undefined;

export function serviceConfig(): Promise<AccountServiceConfig> {
  loaded ??= fetchOverride().then((o) => (o ? { ...BUILT_IN_CONFIG, ...o } : BUILT_IN_CONFIG));
  return loaded;
}
