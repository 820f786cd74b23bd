// The three server functions of the account service, as standard Request →
// Response handlers. The deployed edge functions and the local account service
// both run this module; each gives it its own database, mail and JWT check:
//   db.query(sql, params) → { rows }      Postgres with the auth schema
//   mail.send({ to, replyTo, kind, subject, text })
//   verifyJwt(token) → claims             throws unless the project signed it
//   supportEmail                          the only recipient of support mail
//   callerOf(request) → text              who calls (by default the last address of
//                                         X-Forwarded-For: the platform's gateway appends
//                                         the address it was called from to whatever the
//                                         client sent, so only the last one is its word)
// Plain JavaScript without Node or Deno imports, so both runtimes load it as is.

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const HANDOFF_TOKEN = /^[0-9a-f]{64}$/;
const SUPPORT_PLATFORMS = new Set(['Desktop', 'Browser']);
const MAX_SUPPORT_MESSAGE = 3000;
const MAX_SUPPORT_ISSUE = 200;
// One plain address: nothing that could add a recipient or a header line.
const EMAIL = /^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)+$/;
const MAX_EMAIL = 254;
// Control characters (CR and LF among them) and line separators never reach a header.
const NOT_ONE_LINE = /[\p{Cc}\u2028\u2029]/u;
// Support mail within the last hour: per reply-to address, and per caller.
const SUPPORT_LIMITS = { perEmail: 3, perCaller: 10 };

const STANDING_SESSION = `exists (select 1 from auth.sessions s
                    where s.id = $2 and s.user_id = u.id and (s.not_after is null or s.not_after > now()))`;

const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Headers': 'authorization, apikey, content-type, x-client-info, x-region',
  'Access-Control-Allow-Methods': 'POST, OPTIONS',
};

class FunctionError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

const forwardedFor = (request) => (request.headers.get('x-forwarded-for') ?? '').split(',').at(-1).trim() || 'unknown';

export function createAccountFunctions({ db, mail, verifyJwt, supportEmail, callerOf = forwardedFor }) {
  // Answers false for every mismatch alike, so it tells nothing about accounts.
  async function signupStatus({ userId, token }) {
    if (typeof userId !== 'string' || !UUID.test(userId) || typeof token !== 'string' || !HANDOFF_TOKEN.test(token)) {
      throw new FunctionError(400, 'userId and token are required');
    }
    const { rows } = await db.query(
      `select raw_user_meta_data->>'signup_handoff_hash' as handoff_hash, email_confirmed_at is not null as confirmed
         from auth.users where id = $1`, [userId]);
    const user = rows[0];
    const matches = user && sameText(await sha256Hex(token), user.handoff_hash ?? '');
    return { ready: Boolean(matches && user.confirmed) };
  }

  async function signupSupport({ email, issue, message, platform }, claims, request) {
    const text = typeof message === 'string' ? message.trim() : '';
    const address = typeof email === 'string' ? email.trim() : '';
    if (address.length > MAX_EMAIL || !EMAIL.test(address)) throw new FunctionError(400, 'A valid email is required');
    if (typeof issue !== 'string' || issue.trim() === '' || issue.length > MAX_SUPPORT_ISSUE || NOT_ONE_LINE.test(issue)) {
      throw new FunctionError(400, 'An issue is required');
    }
    if (text === '' || text.length > MAX_SUPPORT_MESSAGE) throw new FunctionError(400, `The message must have 1 to ${MAX_SUPPORT_MESSAGE} characters`);
    if (!SUPPORT_PLATFORMS.has(platform)) throw new FunctionError(400, 'platform must be "Desktop" or "Browser"');
    if (!supportEmail) throw new Error('no support address is configured');
    await takeSupportTurn(address.toLowerCase(), callerOf(request));
    const sentAt = new Date().toISOString();
    await mail.send({
      to: supportEmail, replyTo: address, kind: 'support', subject: `Support request: ${issue.trim()}`,
      text: `From: ${address}\nIssue: ${issue.trim()}\nPlatform: ${platform}\nSent: ${sentAt}\n\n${text}`,
    });
    return { sent: true };
  }

  // Records the request unless the address or the caller has used its turns;
  // the count and the insert are one statement.
  async function takeSupportTurn(email, caller) {
    await db.query(`delete from account_functions.support_requests where sent_at < now() - interval '1 day'`);
    const { rows } = await db.query(
      `insert into account_functions.support_requests (email, caller)
       select $1, $2
        where (select count(*) from account_functions.support_requests
                where email = $1 and sent_at > now() - interval '1 hour') < $3
          and (select count(*) from account_functions.support_requests
                where caller = $2 and sent_at > now() - interval '1 hour') < $4
       returning id`, [email, caller, SUPPORT_LIMITS.perEmail, SUPPORT_LIMITS.perCaller]);
    if (rows.length === 0) throw new FunctionError(429, 'Too many support requests; please try again later');
  }

  // Only the caller's own account, and only from a session that still stands.
  async function accountActions(body, claims) {
    if (claims.role !== 'authenticated' || typeof claims.sub !== 'string' || typeof claims.session_id !== 'string') {
      throw new FunctionError(401, 'A signed-in user is required');
    }
    if (body.action === 'delete-account') return deleteAccount(claims);
    if (body.action === 'claim-key-vault') return claimKeyVault(body.vault, claims);
    throw new FunctionError(400, `Unknown action: ${String(body.action)}`);
  }

  // The foreign keys take every row of the account with it.
  async function deleteAccount(claims) {
    const { rows } = await db.query(
      `delete from auth.users u
        where u.id = $1 and ${STANDING_SESSION}
        returning u.id`, [claims.sub, claims.session_id]);
    if (rows.length === 0) throw new FunctionError(401, 'The session has ended');
    return { deleted: true };
  }

  // The account's key vault is set once: the first claim wins and every
  // device, including one whose claim lost at the same moment, gets that one.
  // What a vault is, and that a held one stays, the database decides
  // (account_functions.is_key_vault and the trigger on auth.users).
  async function claimKeyVault(vault, claims) {
    const text = JSON.stringify(vault ?? null);
    const { rows: [check] } = await db.query('select account_functions.is_key_vault($1::jsonb) as ok', [text]);
    if (!check.ok) throw new FunctionError(400, 'A key vault is required');
    await db.query(
      `update auth.users u
          set raw_user_meta_data = coalesce(u.raw_user_meta_data, '{}'::jsonb) || jsonb_build_object('key_vault', $3::jsonb)
        where u.id = $1 and not account_functions.is_key_vault(u.raw_user_meta_data->'key_vault') and ${STANDING_SESSION}`,
      [claims.sub, claims.session_id, text]);
    const { rows } = await db.query(
      `select u.raw_user_meta_data->'key_vault' as vault from auth.users u where u.id = $1 and ${STANDING_SESSION}`,
      [claims.sub, claims.session_id]);
    if (rows.length === 0) throw new FunctionError(401, 'The session has ended');
    return { vault: rows[0].vault };
  }

  return {
    signupStatus: (request) => answer(request, verifyJwt, signupStatus),
    signupSupport: (request) => answer(request, verifyJwt, signupSupport),
    accountActions: (request) => answer(request, verifyJwt, accountActions),
  };
}

// Every call needs a JWT of the project (the public key or a user's token) and
// a JSON object; the answer is JSON, failures {error} with a 4xx status.
async function answer(request, verifyJwt, fn) {
  if (request.method === 'OPTIONS') return new Response(null, { status: 204, headers: CORS });
  try {
    if (request.method !== 'POST') throw new FunctionError(405, 'Method not allowed');
    const claims = await checkJwt(request, verifyJwt);
    return json(200, await fn(await objectBody(request), claims, request));
  } catch (e) {
    if (e instanceof FunctionError) return json(e.status, { error: e.message });
    throw e;
  }
}

async function checkJwt(request, verifyJwt) {
  const match = /^bearer\s+(\S+)$/i.exec(request.headers.get('authorization') ?? '');
  if (!match) throw new FunctionError(401, 'Missing authorization header');
  try {
    return await verifyJwt(match[1]);
  } catch {
    throw new FunctionError(401, 'Invalid JWT');
  }
}

async function objectBody(request) {
  let value;
  try {
    value = JSON.parse(await request.text());
  } catch {
    value = null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    throw new FunctionError(400, 'The body must be a JSON object');
  }
  return value;
}

function json(status, value) {
  return new Response(JSON.stringify(value), {
    status, headers: { ...CORS, 'Content-Type': 'application/json; charset=utf-8' },
  });
}

async function sha256Hex(text) {
  const bytes = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

// Compares in time independent of where the texts differ.
function sameText(a, b) {
  let differ = a.length ^ b.length;
  for (let i = 0; i < a.length; i++) differ |= a.charCodeAt(i) ^ b.charCodeAt(i % (b.length || 1));
  return differ === 0;
}
