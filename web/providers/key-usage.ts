// What a provider says a key has left: a key allowance or the account balance.
// Results are reused for a minute; requests for the same key are shared.

import { asLenientNumber, asObject, asText, withoutUndefined } from './json-read';
import { openRouterBase, routewayBase, veniceBase } from './provider-hosts';
import { keyedFetch } from './transport';
import type { ProviderKeyField } from '../models/usable-model';

export interface KeyUsage {
  scope: 'Key allowance' | 'Account balance';
  remaining?: number;
  maximum?: number;
  used?: number;
  diem?: number;
  expires?: string;
  checkedAt: number;
  error?: string;
}

const REUSE_MS = 60_000;
const TIMEOUT_MS = 12_000;

const results = new Map<string, KeyUsage>();
const running = new Map<string, Promise<KeyUsage>>();

async function getWithTimeout(url: string, key: string): Promise<Response> {
  const doFetch = await keyedFetch();
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), TIMEOUT_MS);
  try {
    return await doFetch(url, { headers: { Authorization: `Bearer ${key}` }, signal: controller.signal });
  } finally {
    clearTimeout(timer);
  }
}

const defined = (u: KeyUsage): KeyUsage => withoutUndefined(u);

function usageUnavailable(field: ProviderKeyField, status: number): Error {
  if (field === 'routewayApiKey' && (status === 401 || status === 403)) {
    return new Error('Balance access requires a Routeway management key; this does not mean the chat key is invalid.');
  }
  return new Error(`Usage unavailable (HTTP ${status})`);
}

async function veniceUsage(key: string, now: number): Promise<KeyUsage> {
  const res = await getWithTimeout(`${veniceBase()}/api_keys/rate_limits`, key);
  if (!res.ok) throw usageUnavailable('apiKey', res.status);
  const remaining = asLenientNumber(res.headers.get('x-venice-balance-usd'));
  const diem = asLenientNumber(res.headers.get('x-venice-balance-diem'));
  if (remaining !== undefined || diem !== undefined) return defined({ scope: 'Account balance', remaining, diem, checkedAt: now });
  const billing = await getWithTimeout(`${veniceBase()}/billing/balance`, key);
  if (!billing.ok) {
    throw new Error(`Venice balance headers are unavailable; billing access returned HTTP ${billing.status} (admin access may be required).`);
  }
  const balances = asObject(asObject(await billing.json())?.balances);
  const usd = asLenientNumber(balances?.usd);
  const d = asLenientNumber(balances?.diem);
  if (usd === undefined && d === undefined) throw new Error('Venice returned no readable balance data.');
  return defined({ scope: 'Account balance', remaining: usd, diem: d, checkedAt: now });
}

async function openRouterUsage(key: string, now: number): Promise<KeyUsage> {
  const res = await getWithTimeout(`${openRouterBase()}/key`, key);
  if (!res.ok) throw usageUnavailable('openrouterApiKey', res.status);
  const data = asObject(asObject(await res.json())?.data) ?? {};
  const usage = defined({
    scope: 'Key allowance',
    remaining: asLenientNumber(data.limit_remaining),
    maximum: asLenientNumber(data.limit),
    used: asLenientNumber(data.usage),
    expires: asText(data.expires_at),
    checkedAt: now,
  });
  if (usage.maximum !== undefined) return usage;
  // A key without a limit: the account's credits are what it can spend.
  const credits = await getWithTimeout(`${openRouterBase()}/credits`, key);
  if (!credits.ok) return usage;
  const c = asObject(asObject(await credits.json())?.data);
  if (typeof c?.total_credits !== 'number' || typeof c.total_usage !== 'number') return usage;
  return { scope: 'Account balance', remaining: Math.max(0, c.total_credits - c.total_usage), checkedAt: now };
}

async function routewayUsage(key: string, now: number): Promise<KeyUsage> {
  const res = await getWithTimeout(`${routewayBase()}/account/balance`, key);
  if (!res.ok) throw usageUnavailable('routewayApiKey', res.status);
  return defined({ scope: 'Account balance', remaining: asLenientNumber(asObject(await res.json())?.balance), checkedAt: now });
}

const READERS: Record<ProviderKeyField, (key: string, now: number) => Promise<KeyUsage>> = {
  apiKey: veniceUsage,
  openrouterApiKey: openRouterUsage,
  routewayApiKey: routewayUsage,
};

function failureText(e: unknown): string {
  const text = e instanceof Error ? e.message : String(e);
  return /fetch|network|abort/i.test(text) ? 'Balance request failed. Try refreshing.' : text;
}

async function check(field: ProviderKeyField, key: string, id: string): Promise<KeyUsage> {
  const now = Date.now();
  try {
    if (!key.trim()) throw new Error('No saved key');
    let usage = await READERS[field](key, now);
    if (field !== 'apiKey' && usage.remaining === undefined) {
      usage = { ...usage, error: 'Provider did not return a remaining balance accessible to this key.' };
    }
    results.set(id, usage);
    return usage;
  } catch (e) {
    const previous = results.get(id) ?? { scope: 'Account balance' as const, checkedAt: now };
    const failed = { ...previous, error: failureText(e) };
    results.set(id, failed);
    return failed;
  }
}

/** Never throws: a failure comes back as the last figures with an `error`. */
export function fetchKeyUsage(field: ProviderKeyField, key: string, force = false): Promise<KeyUsage> {
  const id = `${field}\u0000${key}`;
  const known = results.get(id);
  if (!force && known && Date.now() - known.checkedAt < REUSE_MS) return Promise.resolve(known);
  const pending = running.get(id);
  if (pending) return pending;
  const started = check(field, key, id).finally(() => running.delete(id));
  running.set(id, started);
  return started;
}

/** Forgets every result (tests, sign-out). */
export function clearKeyUsage(): void {
  results.clear();
  running.clear();
}
