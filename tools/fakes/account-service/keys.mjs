// The JWT signing secret and the public client key. A data folder keeps both in
// keys.json (mode 0600) so tokens and the key stay valid across restarts;
// without a folder they are new for every run.

import { randomBytes } from 'node:crypto';
import { readFile, writeFile, rename } from 'node:fs/promises';
import { join } from 'node:path';
import { SignJWT, jwtVerify, errors as joseErrors } from 'jose';

const ANON_KEY_YEARS = 10;

export async function loadKeys(folder) {
  const file = folder && join(folder, 'keys.json');
  if (file) {
    const stored = await readStored(file);
    if (stored) return { secret: Buffer.from(stored.jwtSecret, 'base64url'), anonKey: stored.anonKey };
  }
  const secret = randomBytes(32);
  const iat = Math.floor(Date.now() / 1000);
  const anonKey = await sign(secret, { iss: 'supabase', ref: 'local', role: 'anon', iat, exp: iat + ANON_KEY_YEARS * 365 * 86400 });
  if (file) {
    const tmp = `${file}.tmp`;
    await writeFile(tmp, JSON.stringify({ jwtSecret: secret.toString('base64url'), anonKey }), { mode: 0o600 });
    await rename(tmp, file);
  }
  return { secret, anonKey };
}

async function readStored(file) {
  let text;
  try {
    text = await readFile(file, 'utf8');
  } catch (e) {
    if (e.code === 'ENOENT') return null;
    throw e;
  }
  const stored = JSON.parse(text);
  if (typeof stored.jwtSecret !== 'string' || typeof stored.anonKey !== 'string') {
    throw new Error(`${file} does not hold the service keys`);
  }
  return stored;
}

export function sign(secret, payload) {
  return new SignJWT(payload).setProtectedHeader({ alg: 'HS256', typ: 'JWT' }).sign(secret);
}

// → the payload, or throws TokenError with reason 'expired' or 'invalid'.
export async function verify(secret, token) {
  try {
    const { payload } = await jwtVerify(token, secret, { algorithms: ['HS256'] });
    return payload;
  } catch (e) {
    throw new TokenError(e instanceof joseErrors.JWTExpired ? 'expired' : 'invalid', e.message);
  }
}

export class TokenError extends Error {
  constructor(reason, message) {
    super(message);
    this.reason = reason;
  }
}
