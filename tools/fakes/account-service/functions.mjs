// Server functions (/functions/v1/<name>), called with the public key or a
// user's access token, JSON in and JSON out:
// - signup-status {userId, token} → {ready}: whether the sign-up that holds the
//   token (its SHA-256 digest is the user's signup_handoff_hash) is confirmed;
// - signup-support {email, issue, message, platform} → {sent}: a message to support;
// - the account-actions function {action: "delete-account"} → {deleted}: deletes
//   the caller's account and, through the foreign keys, all of its rows.

import { findUserById } from './auth-store.mjs';
import { AuthError } from './auth-errors.mjs';
import { bearerToken, sendJson } from './http.mjs';
import { verify } from './keys.mjs';
import { digest, sameDigest } from './secrets.mjs';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const HANDOFF_TOKEN = /^[0-9a-f]{64}$/;
const SUPPORT_PLATFORMS = new Set(['Desktop', 'Browser']);
const MAX_SUPPORT_MESSAGE = 3000;
const MAX_SUPPORT_ISSUE = 200;
const EMAIL = /^[^\s@]+@[^\s@]+$/;

class FunctionError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

export function createFunctions({ db, keys, auth, outbox, config }) {
  const functions = {
    'signup-status': signupStatus,
    'signup-support': signupSupport,
    [config.accountActionsName]: accountActions,
  };

  async function handle(req, res, name, body) {
    try {
      const fn = Object.hasOwn(functions, name) ? functions[name] : null;
      if (!fn) throw new FunctionError(404, 'Requested function was not found');
      if (req.method !== 'POST') throw new FunctionError(405, 'Method not allowed');
      await checkJwt(req);
      if (body.error || typeof body.value !== 'object' || body.value === null || Array.isArray(body.value)) {
        throw new FunctionError(400, 'The body must be a JSON object');
      }
      sendJson(res, 200, await fn(req, body.value));
    } catch (e) {
      if (e instanceof FunctionError) return sendJson(res, e.status, { error: e.message });
      if (e instanceof AuthError) return sendJson(res, 401, { error: e.message });
      throw e;
    }
  }

  // Like a deployed function with JWT verification on: any token this project signed.
  async function checkJwt(req) {
    const token = bearerToken(req);
    if (!token) throw new FunctionError(401, 'Missing authorization header');
    try {
      await verify(keys.secret, token);
    } catch {
      throw new FunctionError(401, 'Invalid JWT');
    }
  }

  // Answers false for every mismatch alike, so it tells nothing about accounts.
  async function signupStatus(req, { userId, token }) {
    if (typeof userId !== 'string' || !UUID.test(userId) || typeof token !== 'string' || !HANDOFF_TOKEN.test(token)) {
      throw new FunctionError(400, 'userId and token are required');
    }
    const user = await findUserById(db, userId);
    const matches = user && sameDigest(digest(token), user.raw_user_meta_data?.signup_handoff_hash);
    return { ready: Boolean(matches && user.email_confirmed_at) };
  }

  async function signupSupport(req, { email, issue, message, platform }) {
    const text = typeof message === 'string' ? message.trim() : '';
    if (typeof email !== 'string' || !EMAIL.test(email.trim())) throw new FunctionError(400, 'A valid email is required');
    if (typeof issue !== 'string' || issue.trim() === '' || issue.length > MAX_SUPPORT_ISSUE) throw new FunctionError(400, 'An issue is required');
    if (text === '' || text.length > MAX_SUPPORT_MESSAGE) throw new FunctionError(400, `The message must have 1 to ${MAX_SUPPORT_MESSAGE} characters`);
    if (!SUPPORT_PLATFORMS.has(platform)) throw new FunctionError(400, 'platform must be "Desktop" or "Browser"');
    const sentAt = new Date().toISOString();
    await outbox.send({
      to: config.supportEmail, replyTo: email.trim(), kind: 'support', subject: `Support request: ${issue.trim()}`,
      text: `From: ${email.trim()}\nIssue: ${issue.trim()}\nPlatform: ${platform}\nSent: ${sentAt}\n\n${text}`,
    });
    return { sent: true };
  }

  async function accountActions(req, { action }) {
    const { user } = await auth.authenticate(req);
    if (action !== 'delete-account') throw new FunctionError(400, `Unknown action: ${String(action)}`);
    await auth.deleteUser(user.id);
    return { deleted: true };
  }

  return { handle };
}
