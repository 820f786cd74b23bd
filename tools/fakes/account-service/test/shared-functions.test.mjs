// The edge functions' shared module, called with standard Requests against
// this service's Postgres, and the migrations against the service's start-up.
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { PGlite } from '@electric-sql/pglite';
import { createAccountFunctions } from '../../../../supabase/functions/_shared/account_functions.mjs';
import { openDatabase } from '../db.mjs';
import { sign, verify } from '../keys.mjs';

const secret = randomBytes(32);
let db;
let mails;
let fns;
before(async () => {
  db = await openDatabase(null);
  mails = [];
  fns = createAccountFunctions({
    db, mail: { send: async (m) => { mails.push(m); } }, verifyJwt: (t) => verify(secret, t), supportEmail: 'help@lumaro.test',
  });
});
after(() => db.close());

const anonKey = () => sign(secret, { role: 'anon', iss: 'supabase' });

async function call(handler, body, token, extraHeaders = {}) {
  const headers = { 'Content-Type': 'application/json', ...extraHeaders };
  if (token) headers.Authorization = `Bearer ${token}`;
  const response = await handler(new Request('http://edge.test/fn', { method: 'POST', headers, body: JSON.stringify(body) }));
  return [response.status, await response.json()];
}

async function addUser(email, meta = {}) {
  const { rows: [user] } = await db.query(
    `insert into auth.users (email, encrypted_password, raw_user_meta_data) values ($1, 'x', $2) returning id`, [email, meta]);
  const { rows: [session] } = await db.query(`insert into auth.sessions (user_id, amr) values ($1, 'password') returning id`, [user.id]);
  const token = await sign(secret, { role: 'authenticated', sub: user.id, session_id: session.id, email });
  return { id: user.id, sessionId: session.id, token };
}

test('signup-status answers ready only after confirmation and only for the token of that sign-up', async () => {
  const handoff = randomBytes(32).toString('hex');
  const user = await addUser('waiting@example.test', { signup_handoff_hash: createHash('sha256').update(handoff).digest('hex') });
  const status = async (body) => call(fns.signupStatus, body, await anonKey());

  assert.deepEqual(await status({ userId: user.id, token: handoff }), [200, { ready: false }]);
  await db.query('update auth.users set email_confirmed_at = now() where id = $1', [user.id]);
  for (const [what, body, ready] of [
    ['its own token', { userId: user.id, token: handoff }, true],
    ['another token', { userId: user.id, token: randomBytes(32).toString('hex') }, false],
    ['another user', { userId: '00000000-0000-4000-8000-000000000000', token: handoff }, false],
  ]) assert.deepEqual(await status(body), [200, { ready }], what);
  assert.equal((await status({ userId: 'not-a-uuid', token: handoff }))[0], 400);
});

test('signup-support mails the configured address only, whatever the body names', async () => {
  const body = { email: 'stuck@example.test', issue: 'Email not arriving', message: ' Nothing came. ', platform: 'Browser', to: 'evil@example.test' };
  assert.deepEqual(await call(fns.signupSupport, body, await anonKey()), [200, { sent: true }]);
  assert.equal(mails.length, 1);
  assert.deepEqual([mails[0].to, mails[0].replyTo, mails[0].subject], ['help@lumaro.test', 'stuck@example.test', 'Support request: Email not arriving']);
  assert.match(mails[0].text, /Platform: Browser\n[^]*\n\nNothing came\.$/);
  assert.equal((await call(fns.signupSupport, { ...body, platform: 'Phone' }, await anonKey()))[0], 400);
  assert.equal(mails.length, 1);
});

test('signup-support keeps every header value on one line and refuses addresses that are not one plain address', async () => {
  const sent = mails.length;
  const body = { email: 'header@example.test', issue: 'Something else', message: 'Hi', platform: 'Desktop' };
  for (const [what, change] of [
    ['CR/LF in the issue', { issue: 'Email not arriving\r\nBcc: victim@example.test\r\nX-Injected: 1' }],
    ['LF alone in the issue', { issue: 'Email not arriving\nX-Injected: 1' }],
    ['a line separator in the issue', { issue: 'Email not arriving\u2028X-Injected: 1' }],
    ['CR/LF in the address', { email: 'header@example.test\r\nBcc: victim@example.test' }],
    ['a second recipient', { email: 'header@example.test, victim@example.test' }],
    ['a display name', { email: '"Support" <header@example.test>' }],
    ['no domain dot', { email: 'header@localhost' }],
  ]) {
    const [status, answer] = await call(fns.signupSupport, { ...body, ...change }, await anonKey());
    assert.equal(status, 400, what);
    assert.match(answer.error, /A valid email is required|An issue is required/, what);
  }
  assert.equal(mails.length, sent);
});

test('signup-support is limited per reply-to address and per caller', async () => {
  let caller = 'unused';
  const limited = createAccountFunctions({
    db, mail: { send: async (m) => { mails.push(m); } }, verifyJwt: (t) => verify(secret, t),
    supportEmail: 'help@lumaro.test', callerOf: () => caller,
  });
  const send = async (email, from) => {
    caller = from;
    return (await call(limited.signupSupport, { email, issue: 'Can’t sign in', message: 'Help', platform: 'Browser' }, await anonKey()))[0];
  };
  // One address from many callers: three get through.
  const byAddress = [];
  for (let i = 0; i < 5; i++) byAddress.push(await send('flood@example.test', `10.0.0.${i}`));
  assert.deepEqual(byAddress, [200, 200, 200, 429, 429]);
  assert.equal((await send('FLOOD@example.test', '10.0.1.1')), 429, 'the address in another case is the same address');
  // One caller with many addresses: ten get through.
  const byCaller = [];
  for (let i = 0; i < 12; i++) byCaller.push(await send(`person${i}@example.test`, '192.0.2.7'));
  assert.deepEqual(byCaller, [...Array(10).fill(200), 429, 429]);
  assert.equal(await send('someone-new@example.test', '192.0.2.8'), 200, 'another caller still gets through');
  // An hour later the turns come back.
  await db.query(`update account_functions.support_requests set sent_at = sent_at - interval '2 hours'`);
  assert.equal(await send('flood@example.test', '192.0.2.7'), 200);
});

test('signup-support knows a caller by the address the gateway appended, whatever the client wrote before it', async () => {
  await db.query('delete from account_functions.support_requests');
  const statuses = [];
  for (let i = 0; i < 12; i++) {
    const body = { email: `rotating${i}@example.test`, issue: 'Can’t sign in', message: 'Help', platform: 'Browser' };
    const forwarded = { 'X-Forwarded-For': `198.51.100.${i}, 10.1.${i}.1, 203.0.113.9` };
    statuses.push((await call(fns.signupSupport, body, await anonKey(), forwarded))[0]);
  }
  assert.deepEqual(statuses, [...Array(10).fill(200), 429, 429]);
});

test('a call without a JWT of the project is refused', async () => {
  const foreign = await sign(randomBytes(32), { role: 'anon' });
  for (const handler of [fns.signupStatus, fns.signupSupport, fns.accountActions]) {
    assert.deepEqual(await call(handler, {}, null), [401, { error: 'Missing authorization header' }]);
    assert.deepEqual(await call(handler, {}, foreign), [401, { error: 'Invalid JWT' }]);
  }
});

test('delete-account deletes the caller with every row, nobody else, and only from a standing session', async () => {
  const [doomed, keeper] = [await addUser('doomed@example.test'), await addUser('keeper@example.test')];
  for (const user of [doomed, keeper]) {
    await db.query(`insert into public.chats (user_id, id, data, updated_at) values ($1, 'c1', '{}', 1)`, [user.id]);
    await db.query(`insert into public.user_settings (user_id, data, updated_at) values ($1, '{}', 1)`, [user.id]);
  }
  const remove = (token, action = 'delete-account') => call(fns.accountActions, { action }, token);
  assert.equal((await remove(await anonKey()))[0], 401);
  assert.equal((await remove(doomed.token, 'format-disk'))[0], 400);
  const other = await sign(secret, { role: 'authenticated', sub: doomed.id, session_id: keeper.sessionId });
  assert.equal((await remove(other))[0], 401, "another user's session");

  assert.deepEqual(await remove(doomed.token), [200, { deleted: true }]);
  assert.deepEqual(await remove(doomed.token), [401, { error: 'The session has ended' }]);
  const count = async (table, id) => (await db.query(`select count(*)::int as n from public.${table} where user_id = $1`, [id])).rows[0].n;
  assert.deepEqual([await count('chats', doomed.id), await count('user_settings', doomed.id)], [0, 0]);
  assert.deepEqual([await count('chats', keeper.id), await count('user_settings', keeper.id)], [1, 1]);
});

// Tables with their columns, policies, triggers and grants, as the catalogue holds them.
async function catalogue(database) {
  const query = async (sql) => (await database.query(sql)).rows;
  return {
    columns: await query(`select table_name, column_name, data_type, is_nullable, column_default from information_schema.columns
                           where table_schema = 'public' order by 1, 2`),
    policies: await query(`select tablename, policyname, cmd, roles::text, qual, with_check from pg_policies
                            where schemaname = 'public' order by 1, 2`),
    triggers: await query(`select c.relname, t.tgname, pg_get_triggerdef(t.oid) as def from pg_trigger t
                            join pg_class c on c.oid = t.tgrelid join pg_namespace n on n.oid = c.relnamespace
                           where n.nspname = 'public' and not t.tgisinternal order by 1, 2`),
    grants: await query(`select table_name, grantee, privilege_type from information_schema.role_table_grants
                          where table_schema = 'public' order by 1, 2, 3`),
    security: await query(`select relname, relrowsecurity from pg_class c join pg_namespace n on n.oid = c.relnamespace
                            where n.nspname = 'public' and c.relkind = 'r' order by 1`),
  };
}

test('the migrations on a fresh database give what the service starts with', async () => {
  const migrations = new URL('../../../../supabase/migrations/', import.meta.url);
  const fresh = await PGlite.create();
  try {
    await fresh.exec(readFileSync(new URL('../sql/local/auth.sql', import.meta.url), 'utf8'));
    for (const name of readdirSync(migrations).sort()) await fresh.exec(readFileSync(new URL(name, migrations), 'utf8'));
    const expected = await catalogue(fresh);
    assert.deepEqual(expected.security.map((t) => [t.relname, t.relrowsecurity]), [
      'chats', 'deleted_chats', 'deleted_folders', 'deleted_knowledge_docs', 'folders', 'knowledge_docs', 'user_settings',
    ].map((name) => [name, true]));
    assert.ok(expected.policies.length > 0 && expected.triggers.length > 0);
    assert.deepEqual(await catalogue(db), expected);
  } finally {
    await fresh.close();
  }
});
