// The subset of Supabase Auth (GoTrue, /auth/v1) that supabase-js uses for
// password accounts: sign-up with confirmation mail, password and refresh
// grants, reading and changing the user, logout, recovery, resend,
// re-authentication, and the links the mails carry.

import { randomUUID } from 'node:crypto';
import * as store from './auth-store.mjs';
import { AuthError, badRequest, forbidden, unprocessable, sendAuthError } from './auth-errors.mjs';
import { createAuthMail } from './auth-mail.mjs';
import { createSessions } from './auth-sessions.mjs';
import { obfuscatedUserJson, userJson } from './auth-user.mjs';
import { send, sendJson } from './http.mjs';
import { digest, hashPassword, sameDigest, verifyPassword } from './secrets.mjs';

const EMAIL_PATTERN = /^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$/;
const MIN_PASSWORD = 6;
const MAX_PASSWORD = 72;
const LINK_LIFETIME_MS = 3600 * 1000;
const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);
const OAUTH_ERRORS = { 400: 'invalid_request', 401: 'unauthorized_client', 403: 'access_denied', 500: 'server_error', 503: 'temporarily_unavailable' };
const LOGOUT_SCOPES = new Set(['global', 'local', 'others']);

export function createAuth({ db, keys, outbox, config, baseUrl }) {
  const authUrl = `${baseUrl}/auth/v1`;
  const sessions = createSessions({ db, keys, config, issuer: authUrl });
  const mail = createAuthMail({ db, outbox, config, authUrl });

  const routes = {
    'POST /signup': signup,
    'POST /token': token,
    'GET /user': getUser,
    'PUT /user': updateUser,
    'POST /logout': logout,
    'POST /recover': recover,
    'POST /resend': resend,
    'GET /reauthenticate': reauthenticate,
    'GET /verify': verify,
  };

  async function handle(req, res, path, url, body) {
    try {
      const route = routes[`${req.method} ${path}`];
      if (!route) throw new AuthError(404, 'not_found', 'Not found');
      if (req.method !== 'GET' && body.error) throw badRequest('bad_json', `Could not parse request body as JSON: ${body.error}`);
      await route({ req, res, url, body: body.value ?? {} });
    } catch (e) {
      if (!(e instanceof AuthError)) throw e;
      sendAuthError(req, res, e);
    }
  }

  async function signup({ res, url, body }) {
    rejectPkce(body);
    const email = validEmail(body.email);
    if (typeof body.password !== 'string' || body.password === '') throw unprocessable('validation_failed', 'Signup requires a valid password');
    checkStrength(body.password);
    const data = metadataObject(body.data);
    const redirectTo = redirectTarget(url.searchParams.get('redirect_to'));
    const existing = await store.findUserByEmail(db, email);
    if (existing) {
      // An existing account is never changed by a sign-up: nobody has proved to own it.
      if (config.autoConfirm) throw unprocessable('user_already_exists', 'User already registered');
      if (existing.email_confirmed_at) return sendJson(res, 200, obfuscatedUserJson(email, data));
      await mail.sendConfirmation(existing, redirectTo);
      return sendJson(res, 200, userJson(await store.findUserById(db, existing.id)));
    }
    const id = randomUUID();
    const user = await store.createUser(db, {
      id, email, passwordHash: await hashPassword(body.password),
      metadata: { ...data, email, email_verified: config.autoConfirm, phone_verified: false, sub: id },
      confirmedAt: config.autoConfirm ? new Date() : null,
    });
    if (config.autoConfirm) return sendJson(res, 200, await sessions.issue(user, 'password'));
    await mail.sendConfirmation(user, redirectTo);
    sendJson(res, 200, userJson(await store.findUserById(db, id)));
  }

  async function token({ res, url, body }) {
    const grant = url.searchParams.get('grant_type');
    if (grant === 'password') return sendJson(res, 200, await passwordGrant(body));
    if (grant === 'refresh_token') {
      if (typeof body.refresh_token !== 'string' || body.refresh_token === '') throw badRequest('validation_failed', 'refresh_token required');
      return sendJson(res, 200, await sessions.refresh(body.refresh_token));
    }
    throw badRequest('validation_failed', 'unsupported_grant_type');
  }

  async function passwordGrant({ email, password }) {
    if (typeof email !== 'string' || email.trim() === '') throw badRequest('validation_failed', 'missing email or phone');
    const user = await store.findUserByEmail(db, email.trim().toLowerCase());
    const ok = user && typeof password === 'string' && (await verifyPassword(password, user.encrypted_password));
    if (!ok) throw badRequest('invalid_credentials', 'Invalid login credentials');
    if (!user.email_confirmed_at) throw badRequest('email_not_confirmed', 'Email not confirmed');
    return sessions.issue(user, 'password');
  }

  async function getUser({ req, res }) {
    const { user } = await sessions.authenticate(req);
    sendJson(res, 200, userJson(user));
  }

  // Everything is checked before anything is written, so a refused change
  // leaves the account as it was.
  async function updateUser({ req, res, url, body }) {
    const { user, session } = await sessions.authenticate(req);
    rejectPkce(body);
    const newEmail = await changedEmail(user, body.email);
    const password = body.password ?? null;
    if (password !== null) await checkPasswordChange(user, session, body, password);
    const data = body.data === undefined || body.data === null ? null : metadataObject(body.data);

    let updated = user;
    if (newEmail) updated = await mail.sendEmailChange(user, newEmail, redirectTarget(url.searchParams.get('redirect_to')));
    const fields = {};
    if (password !== null) Object.assign(fields, { encrypted_password: await hashPassword(password), reauthentication_token: null });
    if (data) fields.raw_user_meta_data = mergeMetadata(updated.raw_user_meta_data, data);
    if (Object.keys(fields).length > 0) updated = await store.updateUser(db, user.id, fields);
    // A new password ends every other session of the account.
    if (password !== null) await store.deleteSessions(db, user.id, session.id, 'others');
    sendJson(res, 200, userJson(updated));
  }

  async function changedEmail(user, requested) {
    if (requested === undefined || requested === null || requested === '') return null;
    const email = validEmail(requested);
    if (email === user.email) return null;
    if (await store.findUserByEmail(db, email)) throw unprocessable('email_exists', 'A user with this email address has already been registered');
    return email;
  }

  async function checkPasswordChange(user, session, body, password) {
    if (typeof password !== 'string') throw badRequest('validation_failed', 'password must be a string');
    checkStrength(password);
    if (config.reauthAfter !== null && Date.now() - new Date(session.created_at).getTime() >= config.reauthAfter * 1000) {
      if (!body.nonce) throw badRequest('reauthentication_needed', 'Password update requires reauthentication');
      const fresh = user.reauthentication_sent_at && Date.now() - new Date(user.reauthentication_sent_at).getTime() < LINK_LIFETIME_MS;
      if (!fresh || !sameDigest(digest(user.email + String(body.nonce)), user.reauthentication_token)) {
        throw unprocessable('reauthentication_not_valid', 'Nonce has expired or is invalid');
      }
    }
    if (typeof body.current_password === 'string' && body.current_password !== '' &&
        !(await verifyPassword(body.current_password, user.encrypted_password))) {
      throw badRequest('current_password_invalid', 'Current password required when setting new password.');
    }
    if (await verifyPassword(password, user.encrypted_password)) {
      throw unprocessable('same_password', 'New password should be different from the old password.');
    }
  }

  async function logout({ req, res, url }) {
    const { user, session } = await sessions.authenticate(req);
    const scope = url.searchParams.get('scope') ?? 'global';
    if (!LOGOUT_SCOPES.has(scope)) throw badRequest('validation_failed', 'Unsupported logout scope');
    await store.deleteSessions(db, user.id, session.id, scope);
    send(res, 204);
  }

  // Answers the same whether or not the address has an account.
  async function recover({ res, url, body }) {
    rejectPkce(body);
    const user = await store.findUserByEmail(db, validEmail(body.email));
    if (user) await mail.sendRecovery(user, redirectTarget(url.searchParams.get('redirect_to')));
    sendJson(res, 200, {});
  }

  async function resend({ res, url, body }) {
    if (body.type !== 'signup' && body.type !== 'email_change') {
      throw badRequest('validation_failed', 'Missing one of these types: signup, email_change, sms, phone_change');
    }
    const user = await store.findUserByEmail(db, validEmail(body.email));
    const redirectTo = redirectTarget(url.searchParams.get('redirect_to'));
    if (user && body.type === 'signup' && !user.email_confirmed_at) await mail.sendConfirmation(user, redirectTo);
    if (user && body.type === 'email_change' && user.email_change) await mail.sendEmailChange(user, user.email_change, redirectTo);
    sendJson(res, 200, {});
  }

  async function reauthenticate({ req, res }) {
    const { user } = await sessions.authenticate(req);
    await mail.sendReauthentication(user);
    sendJson(res, 200, {});
  }

  // The link of a mail, opened in a browser: redirects with the new session in
  // the fragment (implicit flow), or with the error there.
  async function verify({ res, url }) {
    const redirectTo = redirectTarget(url.searchParams.get('redirect_to'));
    const type = url.searchParams.get('type');
    const tokenHash = digest(url.searchParams.get('token') ?? '');
    let fragment;
    try {
      fragment = await verifiedFragment(type, tokenHash);
    } catch (e) {
      if (!(e instanceof AuthError)) throw e;
      fragment = new URLSearchParams({ error: OAUTH_ERRORS[e.status] ?? 'server_error', error_code: e.code, error_description: e.message });
    }
    const target = new URL(redirectTo);
    target.hash = fragment.toString();
    send(res, 303, '', { Location: target.href });
  }

  async function verifiedFragment(type, tokenHash) {
    const expired = () => forbidden('otp_expired', 'Email link is invalid or has expired');
    const live = (sentAt) => sentAt && Date.now() - new Date(sentAt).getTime() < LINK_LIFETIME_MS;
    let user;
    if (type === 'signup') {
      user = await store.findUserByToken(db, 'confirmation_token', tokenHash);
      if (!user || !live(user.confirmation_sent_at)) throw expired();
      user = await confirm(user);
    } else if (type === 'recovery' || type === 'magiclink') {
      user = await store.findUserByToken(db, 'recovery_token', tokenHash);
      if (!user || !live(user.recovery_sent_at)) throw expired();
      user = await confirm(await store.updateUser(db, user.id, { recovery_token: null }));
    } else if (type === 'email_change') {
      user = (await store.findUserByToken(db, 'email_change_token_current', tokenHash)) ??
        (await store.findUserByToken(db, 'email_change_token_new', tokenHash));
      if (!user || !live(user.email_change_sent_at)) throw expired();
      user = await confirmEmailChange(user, tokenHash);
      if (!user) return new URLSearchParams({ message: 'Confirmation link accepted. Please proceed to confirm link sent to the other email' });
    } else {
      throw badRequest('validation_failed', 'Unsupported verification type');
    }
    const session = await sessions.issue(user, 'otp');
    return new URLSearchParams({
      access_token: session.access_token, expires_at: String(session.expires_at), expires_in: String(session.expires_in),
      refresh_token: session.refresh_token, token_type: 'bearer', type,
    });
  }

  async function confirm(user) {
    if (user.email_confirmed_at && !user.confirmation_token) return user;
    return store.updateUser(db, user.id, {
      email_confirmed_at: user.email_confirmed_at ?? new Date(), confirmation_token: null,
      raw_user_meta_data: { ...user.raw_user_meta_data, email_verified: true },
    });
  }

  // → null while the other address's link is still outstanding, else the user
  // with the new address.
  async function confirmEmailChange(user, tokenHash) {
    const column = user.email_change_token_current === tokenHash ? 'email_change_token_current' : 'email_change_token_new';
    const other = column === 'email_change_token_current' ? user.email_change_token_new : user.email_change_token_current;
    if (other) {
      await store.updateUser(db, user.id, { [column]: null, email_change_confirm_status: 1 });
      return null;
    }
    if (await store.findUserByEmail(db, user.email_change)) throw unprocessable('email_exists', 'A user with this email address has already been registered');
    return store.updateUser(db, user.id, {
      email: user.email_change, email_change: null, email_change_token_current: null, email_change_token_new: null,
      email_change_confirm_status: 0, raw_user_meta_data: { ...user.raw_user_meta_data, email: user.email_change },
    });
  }

  // A mailed link carries tokens in its fragment, so it may only lead to the
  // site or an allowed address; anything else falls back to the site.
  function redirectTarget(requested) {
    if (requested) {
      try {
        const url = new URL(requested);
        const loopback = (url.protocol === 'http:' || url.protocol === 'https:') && LOOPBACK_HOSTS.has(url.hostname);
        if (loopback || url.origin === new URL(config.siteUrl).origin || config.redirectAllow.some((entry) => withinPrefix(url.href, entry))) {
          return url.href;
        }
      } catch {
        // not a URL: the site it is
      }
    }
    return config.siteUrl;
  }

  // Marks an address as confirmed (test hook) → the user, or null.
  async function confirmAddress(email) {
    const user = await store.findUserByEmail(db, String(email ?? '').trim().toLowerCase());
    return user && confirm(user);
  }

  return { handle, authenticate: sessions.authenticate, confirmAddress, deleteUser: (id) => store.deleteUser(db, id) };
}

function withinPrefix(href, entry) {
  return href === entry || (href.startsWith(entry) && (entry.endsWith('/') || '/?#'.includes(href[entry.length])));
}

function validEmail(value) {
  const email = typeof value === 'string' ? value.trim().toLowerCase() : '';
  if (email === '' || email.length > 255 || !EMAIL_PATTERN.test(email)) {
    throw badRequest('validation_failed', 'Unable to validate email address: invalid format');
  }
  return email;
}

function checkStrength(password) {
  if (password.length < MIN_PASSWORD) {
    throw unprocessable('weak_password', `Password should be at least ${MIN_PASSWORD} characters.`, { weak_password: { reasons: ['length'] } });
  }
  if (password.length > MAX_PASSWORD) throw unprocessable('validation_failed', `Password cannot be longer than ${MAX_PASSWORD} characters`);
}

function metadataObject(value) {
  if (value === undefined || value === null) return {};
  if (typeof value !== 'object' || Array.isArray(value)) throw badRequest('validation_failed', 'data must be a JSON object');
  return value;
}

// Like Supabase Auth: given keys replace stored ones, a null value removes one.
function mergeMetadata(stored, changes) {
  const merged = { ...stored, ...changes };
  for (const [key, value] of Object.entries(changes)) if (value === null) delete merged[key];
  return merged;
}

function rejectPkce(body) {
  if (body.code_challenge) throw badRequest('validation_failed', 'The PKCE flow is not supported by the local account service; use the implicit flow');
}
