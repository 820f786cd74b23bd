// Sessions of the auth API: signed access tokens, refresh tokens rotated on
// every use, and the check of a bearer token against a live session.

import * as store from './auth-store.mjs';
import { badRequest, forbidden, AuthError } from './auth-errors.mjs';
import { userJson } from './auth-user.mjs';
import { bearerToken } from './http.mjs';
import { sign, verify } from './keys.mjs';
import { digest, randomToken, seal, unseal } from './secrets.mjs';

export function createSessions({ db, keys, config, issuer }) {
  async function sessionJson(user, session, refreshToken) {
    const iat = Math.floor(Date.now() / 1000);
    const exp = iat + config.jwtExpiry;
    const view = userJson(user);
    const accessToken = await sign(keys.secret, {
      aud: 'authenticated', exp, iat, iss: issuer, sub: user.id, email: user.email, phone: '',
      app_metadata: view.app_metadata, user_metadata: view.user_metadata, role: 'authenticated', aal: 'aal1',
      amr: [{ method: session.amr, timestamp: Math.floor(new Date(session.created_at).getTime() / 1000) }],
      session_id: session.id, is_anonymous: false,
    });
    return { access_token: accessToken, token_type: 'bearer', expires_in: config.jwtExpiry, expires_at: exp, refresh_token: refreshToken, user: view };
  }

  // A new session for a user who just proved himself (password or mailed link).
  async function issue(user, amr) {
    return db.transaction(async (tx) => {
      const signedIn = await store.updateUser(tx, user.id, { last_sign_in_at: store.NOW });
      const session = await store.createSession(tx, user.id, amr);
      const refreshToken = randomToken();
      await store.insertRefreshToken(tx, { hash: digest(refreshToken), sessionId: session.id });
      return sessionJson(signedIn, session, refreshToken);
    });
  }

  // The refresh grant. The parent of the session's current token gets that same
  // current token again (its answer was lost); another revoked token is accepted
  // only within the reuse interval after its rotation, else it ends the session.
  async function refresh(refreshToken) {
    return db.transaction(async (tx) => {
      const hash = digest(refreshToken);
      const token = await store.findRefreshToken(tx, hash);
      if (!token) throw badRequest('refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
      if (token.not_after && new Date(token.not_after) <= new Date()) {
        throw badRequest('session_expired', 'Invalid Refresh Token: Session Expired');
      }
      let next = null;
      if (token.revoked) {
        const active = await store.activeRefreshToken(tx, token.session_id);
        if (active?.parent_hash === hash) {
          next = unseal(active.sealed_token, refreshToken);
        } else if (Date.now() > new Date(token.updated_at).getTime() + config.refreshReuseInterval * 1000) {
          await store.endSessionFamily(tx, token.session_id);
          return new AuthError(400, 'refresh_token_already_used', 'Invalid Refresh Token: Already Used');
        }
      }
      if (!next) {
        next = randomToken();
        if (!token.revoked) await store.revokeRefreshToken(tx, hash);
        await store.insertRefreshToken(tx, { hash: digest(next), sessionId: token.session_id, parentHash: hash, sealed: seal(next, refreshToken) });
      }
      await store.touchSession(tx, token.session_id);
      const user = await store.findUserById(tx, token.user_id);
      return sessionJson(user, await store.findSession(tx, token.session_id), next);
    }).then((result) => {
      // Revoking the family must be committed, so its error leaves the transaction as a value.
      if (result instanceof AuthError) throw result;
      return result;
    });
  }

  // → { user, session, claims } for a request carrying a user's access token.
  async function authenticate(req) {
    const token = bearerToken(req);
    if (!token) throw new AuthError(401, 'no_authorization', 'This endpoint requires a valid Bearer token');
    let claims;
    try {
      claims = await verify(keys.secret, token);
    } catch (e) {
      const why = e.reason === 'expired' ? 'token has invalid claims: token is expired' : 'signature is invalid';
      throw forbidden('bad_jwt', `invalid JWT: unable to parse or verify signature, ${why}`);
    }
    if (claims.role !== 'authenticated' || typeof claims.sub !== 'string' || typeof claims.session_id !== 'string') {
      throw forbidden('bad_jwt', 'invalid claim: missing sub claim');
    }
    const user = await store.findUserById(db, claims.sub);
    if (!user) throw forbidden('user_not_found', 'User from sub claim in JWT does not exist');
    const session = await store.findSession(db, claims.session_id);
    if (!session || session.user_id !== user.id || (session.not_after && new Date(session.not_after) <= new Date())) {
      throw forbidden('session_not_found', 'Session from session_id claim in JWT does not exist');
    }
    return { user, session, claims };
  }

  return { issue, refresh, authenticate, sessionJson };
}
