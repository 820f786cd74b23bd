// Provider keys travel to the account service sealed. One random vault key per
// account seals them (AES-GCM); the account keeps that key wrapped with a key
// derived from the account password (PBKDF2), so only a device that signed in
// with the password, or kept the vault key from such a sign-in, can read them.
// A password change rewraps the same vault key.

import { base64ToBytes, bytesToBase64 } from '../common/base64';
import { ACCOUNT_SEAL_MARKER } from '../models/key-fields';

export interface VaultRecord {
  v: 1;
  /** Names the vault key; sealed values carry it, so a stale key is recognised. */
  kid: string;
  salt: string;
  iter: number;
  iv: string;
  wrapped: string;
}

export interface VaultKey {
  kid: string;
  raw: Uint8Array;
}

const ITERATIONS = 310_000;
/** The most a sign-in derives (the account service holds vaults to it too): a planted higher count would take minutes. */
const MAX_ITERATIONS = 1_000_000;

const randomBytes = (n: number) => crypto.getRandomValues(new Uint8Array(n));
const randomKid = () => Array.from(randomBytes(6), (b) => b.toString(16).padStart(2, '0')).join('');

export function isVaultRecord(value: unknown): value is VaultRecord {
  const r = value as VaultRecord | null;
  return !!r && r.v === 1 && [r.kid, r.salt, r.iv, r.wrapped].every((f) => typeof f === 'string') && Number.isInteger(r.iter) && r.iter > 0 && r.iter <= MAX_ITERATIONS;
}

async function passwordKey(password: string, salt: Uint8Array, iterations: number): Promise<CryptoKey> {
  const base = await crypto.subtle.importKey('raw', new TextEncoder().encode(password), 'PBKDF2', false, ['deriveKey']);
  return crypto.subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt: salt as BufferSource, iterations },
    base,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

const aesKey = (raw: Uint8Array) =>
  crypto.subtle.importKey('raw', raw as BufferSource, { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']);

async function wrap(raw: Uint8Array, kid: string, password: string): Promise<VaultRecord> {
  const salt = randomBytes(16);
  const iv = randomBytes(12);
  const key = await passwordKey(password, salt, ITERATIONS);
  const wrapped = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv: iv as BufferSource }, key, raw as BufferSource));
  return { v: 1, kid, salt: bytesToBase64(salt), iter: ITERATIONS, iv: bytesToBase64(iv), wrapped: bytesToBase64(wrapped) };
}

export async function createVault(password: string): Promise<{ record: VaultRecord; key: VaultKey }> {
  const key = { kid: randomKid(), raw: randomBytes(32) };
  return { record: await wrap(key.raw, key.kid, password), key };
}

/** Fails when the password is not the one the vault was wrapped with. */
export async function openVault(record: VaultRecord, password: string): Promise<VaultKey> {
  const key = await passwordKey(password, base64ToBytes(record.salt), record.iter);
  const raw = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: base64ToBytes(record.iv) as BufferSource }, key, base64ToBytes(record.wrapped) as BufferSource);
  return { kid: record.kid, raw: new Uint8Array(raw) };
}

export const rewrapVault = (key: VaultKey, newPassword: string) => wrap(key.raw, key.kid, newPassword);

export async function sealText(key: VaultKey, plain: string): Promise<string> {
  const iv = randomBytes(12);
  const data = new Uint8Array(
    await crypto.subtle.encrypt({ name: 'AES-GCM', iv: iv as BufferSource }, await aesKey(key.raw), new TextEncoder().encode(plain) as BufferSource),
  );
  return `${ACCOUNT_SEAL_MARKER}${key.kid}:${bytesToBase64(iv)}:${bytesToBase64(data)}`;
}

/** The plain text, or null when the value was sealed with another key or is damaged. */
export async function openText(key: VaultKey, sealed: string): Promise<string | null> {
  const [kid, iv, data] = sealed.slice(ACCOUNT_SEAL_MARKER.length).split(':');
  if (kid !== key.kid || !iv || !data) return null;
  try {
    const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: base64ToBytes(iv) as BufferSource }, await aesKey(key.raw), base64ToBytes(data) as BufferSource);
    return new TextDecoder().decode(plain);
  } catch {
    return null;
  }
}

export const encodeVaultKey = (key: VaultKey) => `${key.kid}:${bytesToBase64(key.raw)}`;

export function decodeVaultKey(text: string): VaultKey | null {
  const [kid, raw] = text.split(':');
  if (!kid || !raw) return null;
  try {
    const bytes = base64ToBytes(raw);
    return bytes.length === 32 ? { kid, raw: bytes } : null;
  } catch {
    return null;
  }
}
