// Persistence of the auth API: users, sessions and refresh tokens in the auth
// schema. The service connects as the database owner, like Supabase Auth does.

const USER_COLUMNS = new Set([
  'email', 'encrypted_password', 'email_confirmed_at', 'confirmation_token', 'confirmation_sent_at',
  'recovery_token', 'recovery_sent_at', 'email_change', 'email_change_token_current', 'email_change_token_new',
  'email_change_confirm_status', 'email_change_sent_at', 'reauthentication_token', 'reauthentication_sent_at',
  'last_sign_in_at', 'raw_user_meta_data',
]);

const TOKEN_COLUMNS = new Set(['confirmation_token', 'recovery_token', 'email_change_token_current', 'email_change_token_new']);

async function one(db, text, params) {
  const { rows } = await db.query(text, params);
  return rows[0] ?? null;
}

export const findUserById = (db, id) => one(db, 'select * from auth.users where id = $1', [id]);

export const findUserByEmail = (db, email) => one(db, 'select * from auth.users where email = $1', [email]);

export function findUserByToken(db, column, hash) {
  if (!TOKEN_COLUMNS.has(column)) throw new Error(`not a token column: ${column}`);
  return one(db, `select * from auth.users where ${column} = $1`, [hash]);
}

export const createUser = (db, { id, email, passwordHash, metadata, confirmedAt }) =>
  one(db, `insert into auth.users (id, email, encrypted_password, raw_user_meta_data, email_confirmed_at)
           values ($1, $2, $3, $4, $5) returning *`, [id, email, passwordHash, metadata, confirmedAt]);

// fields: column → value; a value of NOW stands for the database's now().
export const NOW = Symbol('now');

export function updateUser(db, id, fields) {
  const sets = ['updated_at = now()'];
  const params = [id];
  for (const [column, value] of Object.entries(fields)) {
    if (!USER_COLUMNS.has(column)) throw new Error(`not a user column: ${column}`);
    if (value === NOW) {
      sets.push(`${column} = now()`);
    } else {
      params.push(value);
      sets.push(`${column} = $${params.length}`);
    }
  }
  return one(db, `update auth.users set ${sets.join(', ')} where id = $1 returning *`, params);
}

export const deleteUser = (db, id) => db.query('delete from auth.users where id = $1', [id]);

export const createSession = (db, userId, amr) =>
  one(db, 'insert into auth.sessions (user_id, amr) values ($1, $2) returning *', [userId, amr]);

export const findSession = (db, id) => one(db, 'select * from auth.sessions where id = $1', [id]);

export const touchSession = (db, id) => db.query('update auth.sessions set refreshed_at = now() where id = $1', [id]);

// scope: 'global' (every session of the user), 'local' (this one) or 'others'.
export function deleteSessions(db, userId, sessionId, scope) {
  if (scope === 'local') return db.query('delete from auth.sessions where id = $1', [sessionId]);
  if (scope === 'others') return db.query('delete from auth.sessions where user_id = $1 and id <> $2', [userId, sessionId]);
  return db.query('delete from auth.sessions where user_id = $1', [userId]);
}

export const insertRefreshToken = (db, { hash, sessionId, parentHash = null, sealed = null }) =>
  db.query('insert into auth.refresh_tokens (token_hash, session_id, parent_hash, sealed_token) values ($1, $2, $3, $4)',
    [hash, sessionId, parentHash, sealed]);

export const findRefreshToken = (db, hash) =>
  one(db, `select t.*, s.user_id, s.not_after, s.amr
             from auth.refresh_tokens t join auth.sessions s on s.id = t.session_id
            where t.token_hash = $1`, [hash]);

export const activeRefreshToken = (db, sessionId) =>
  one(db, 'select * from auth.refresh_tokens where session_id = $1 and not revoked order by created_at desc limit 1', [sessionId]);

export const revokeRefreshToken = (db, hash) =>
  db.query('update auth.refresh_tokens set revoked = true, updated_at = now() where token_hash = $1', [hash]);

// A reused old token means the family may be stolen: every token of the
// session is revoked and the session ends.
export async function endSessionFamily(db, sessionId) {
  await db.query('update auth.refresh_tokens set revoked = true where session_id = $1', [sessionId]);
  await db.query('update auth.sessions set not_after = now() where id = $1', [sessionId]);
}
