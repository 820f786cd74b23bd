import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { createClient } from '@supabase/supabase-js';
import { startService } from '../harness.mjs';

const service = await startService();
after(() => service.stop());

const [alice, bob] = await Promise.all([
  service.createUser('alice@example.test', 'alice-pass'),
  service.createUser('bob@example.test', 'bob-pass'),
]);

// A client acting with the given session's access token.
const clientFor = (session) => createClient(service.url, service.anonKey, {
  auth: { persistSession: false, autoRefreshToken: false },
  global: { headers: { Authorization: `Bearer ${session.access_token}` } },
});

async function rest(session, path, { method = 'GET', headers = {}, body } = {}) {
  const res = await fetch(`${service.url}/rest/v1/${path}`, {
    method,
    headers: { apikey: service.anonKey, Authorization: `Bearer ${session?.access_token ?? service.anonKey}`, 'Content-Type': 'application/json', ...headers },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  return { status: res.status, headers: res.headers, body: text === '' ? null : JSON.parse(text) };
}

const chat = (session, id, updatedAt, data = { title: id }) => ({ user_id: session.user.id, id, data, updated_at: updatedAt });

test("row-level security: another user's token reaches none of the rows", async () => {
  const insert = await rest(alice, 'chats', { method: 'POST', body: [chat(alice, 'secret-1', 10), chat(alice, 'secret-2', 11)] });
  assert.equal(insert.status, 201);

  const cases = [
    ['read all', 'chats?select=*', {}],
    ['read by id', 'chats?id=eq.secret-1', {}],
    ['read by owner', `chats?user_id=eq.${alice.user.id}`, {}],
    ['update', 'chats?id=eq.secret-1&select=id', { method: 'PATCH', headers: { Prefer: 'return=representation' }, body: { data: { title: 'mine' } } }],
    ['delete', 'chats?id=eq.secret-1&select=id', { method: 'DELETE', headers: { Prefer: 'return=representation' } }],
  ];
  for (const [name, path, options] of cases) {
    const { status, body } = await rest(bob, path, options);
    assert.deepEqual([status, body], [200, []], name);
  }
  const planted = await rest(bob, 'chats', { method: 'POST', body: chat(alice, 'planted', 1) });
  assert.equal(planted.status, 403);
  assert.equal(planted.body.code, '42501');

  const anonymous = await rest(null, 'chats?select=id');
  assert.equal(anonymous.status, 401);
  assert.equal(anonymous.body.code, '42501');

  const own = await rest(alice, 'chats?select=id,data&order=id.asc');
  assert.deepEqual(own.body, [{ id: 'secret-1', data: { title: 'secret-1' } }, { id: 'secret-2', data: { title: 'secret-2' } }]);
});

test('insert of an existing key answers PostgREST\'s 23505 body', async () => {
  const client = clientFor(alice);
  assert.equal((await client.from('chats').insert(chat(alice, 'dup', 1))).error, null);
  const { status, error } = await client.from('chats').insert(chat(alice, 'dup', 2));
  assert.equal(status, 409);
  assert.deepEqual(error, { code: '23505', details: null, hint: null, message: 'duplicate key value violates unique constraint "chats_pkey"' });
});

test('conditional update returns the ids it changed, none for a stale version', async () => {
  const client = clientFor(alice);
  await client.from('chats').insert(chat(alice, 'versioned', 100));
  const push = (base, next) => client.from('chats').update({ data: { v: next }, updated_at: next }).eq('id', 'versioned').eq('updated_at', base).select('id');

  assert.deepEqual((await push(100, 200)).data, [{ id: 'versioned' }]);
  const stale = await push(100, 300);
  assert.equal(stale.error, null);
  assert.deepEqual(stale.data, []);
  const { data } = await client.from('chats').select('data, updated_at').eq('id', 'versioned').single();
  assert.deepEqual(data, { data: { v: 200 }, updated_at: 200 });
});

test('upsert on a conflict target replaces the row', async () => {
  const client = clientFor(alice);
  for (const [theme, at] of [['dark', 1], ['light', 2]]) {
    const { error, status } = await client.from('user_settings').upsert({ user_id: alice.user.id, data: { theme }, updated_at: at }, { onConflict: 'user_id' });
    assert.deepEqual([error, status], [null, 201]);
  }
  const tombstone = { user_id: alice.user.id, id: 'gone-folder', deleted_at: 5 };
  await client.from('deleted_folders').upsert(tombstone, { onConflict: 'user_id,id' });
  await client.from('deleted_folders').upsert({ ...tombstone, deleted_at: 6 }, { onConflict: 'user_id,id' });
  assert.deepEqual((await client.from('user_settings').select('data, updated_at')).data, [{ data: { theme: 'light' }, updated_at: 2 }]);
  assert.deepEqual((await client.from('deleted_folders').select('id, deleted_at')).data, [{ id: 'gone-folder', deleted_at: 6 }]);
});

test('a tombstone refuses inserting its chat or knowledge document again', async () => {
  const client = clientFor(alice);
  for (const [table, tombstones] of [['chats', 'deleted_chats'], ['knowledge_docs', 'deleted_knowledge_docs']]) {
    await client.from(table).insert(chat(alice, 'deleted-one', 1));
    await client.from(tombstones).upsert({ user_id: alice.user.id, id: 'deleted-one', deleted_at: 2 }, { onConflict: 'user_id,id' });
    await client.from(table).delete().eq('id', 'deleted-one');

    const { status, error } = await client.from(table).insert(chat(alice, 'deleted-one', 3));
    assert.equal(status, 400, table);
    assert.equal(error.code, 'P0001');
    assert.equal(error.message, `${table} row "deleted-one" was deleted and cannot be inserted again`);
    assert.deepEqual((await client.from(table).select('id').eq('id', 'deleted-one')).data, []);
  }
  // Another user's tombstone of the same id is not his.
  assert.equal((await clientFor(bob).from('chats').insert(chat(bob, 'deleted-one', 1))).error, null);
});

test('a tombstone refuses reviving a row whose removal failed, and tombstones cannot be removed or moved', async () => {
  const client = clientFor(alice);
  for (const [table, tombstones] of [['chats', 'deleted_chats'], ['knowledge_docs', 'deleted_knowledge_docs']]) {
    await client.from(table).insert(chat(alice, 'half-deleted', 1));
    await client.from(tombstones).upsert({ user_id: alice.user.id, id: 'half-deleted', deleted_at: 2 }, { onConflict: 'user_id,id' });
    const update = await client.from(table).update({ data: { title: 'revived' }, updated_at: 3 }).eq('id', 'half-deleted').eq('updated_at', 1).select('id');
    assert.equal(update.error?.code, 'P0001', table);
    assert.equal(update.error.message, `${table} row "half-deleted" was deleted and cannot be changed`);
    assert.deepEqual((await client.from(table).select('updated_at').eq('id', 'half-deleted')).data, [{ updated_at: 1 }]);
    // The deleting device's retry still removes the row.
    assert.equal((await client.from(table).delete().eq('id', 'half-deleted')).error, null);
  }
  for (const tombstones of ['deleted_chats', 'deleted_folders', 'deleted_knowledge_docs']) {
    await client.from(tombstones).upsert({ user_id: alice.user.id, id: 'kept-dead', deleted_at: 2 }, { onConflict: 'user_id,id' });
    const removal = await client.from(tombstones).delete().eq('id', 'kept-dead');
    assert.equal(removal.error?.code, '42501', tombstones);
    const moved = await client.from(tombstones).update({ id: 'elsewhere' }).eq('id', 'kept-dead');
    assert.equal(moved.error?.code, 'P0001', tombstones);
    assert.deepEqual((await client.from(tombstones).select('id').eq('id', 'kept-dead')).data, [{ id: 'kept-dead' }]);
  }
});

test('membership filters, quoted values included', async () => {
  const client = clientFor(alice);
  const ids = ['plain', 'with,comma', 'with (parens)', 'with "quotes"'];
  await client.from('deleted_chats').insert(ids.map((id) => ({ user_id: alice.user.id, id, deleted_at: 1 })));
  const { data, error } = await client.from('deleted_chats').select('id').in('id', [...ids, 'absent']).order('id');
  assert.equal(error, null);
  assert.deepEqual(data.map((row) => row.id), [...ids].sort());
  assert.deepEqual((await client.from('deleted_chats').select('id').in('id', [])).data, []);
});

test('paging over 1,500 rows: range, Range header, the 1,000-row cap and exact counts', async () => {
  const client = clientFor(bob);
  const rows = Array.from({ length: 1500 }, (_, i) => ({ user_id: bob.user.id, id: `k${String(i).padStart(4, '0')}`, data: { i }, updated_at: i }));
  assert.equal((await client.from('knowledge_docs').insert(rows)).error, null);

  const page = (from, to) => client.from('knowledge_docs').select('id, updated_at', { count: 'exact' }).order('id').range(from, to);
  const first = await page(0, 999);
  const second = await page(1000, 1999);
  assert.deepEqual([first.data.length, first.count, first.status], [1000, 1500, 206]);
  assert.deepEqual([second.data.length, second.data[0].id, second.data.at(-1).id], [500, 'k1000', 'k1499']);

  const capped = await rest(bob, 'knowledge_docs?select=id&order=id.asc');
  assert.equal(capped.body.length, 1000);
  assert.equal(capped.headers.get('content-range'), '0-999/*');

  const ranged = await rest(bob, 'knowledge_docs?select=id&order=id.asc', { headers: { Range: '1400-1599', 'Range-Unit': 'items', Prefer: 'count=exact' } });
  assert.equal(ranged.status, 206);
  assert.equal(ranged.headers.get('content-range'), '1400-1499/1500');
  assert.equal(ranged.body[0].id, 'k1400');

  const beyond = await rest(bob, 'knowledge_docs?select=id&offset=2000');
  assert.deepEqual([beyond.body, beyond.headers.get('content-range')], [[], '*/*']);
});

test('single-row reads', async () => {
  const client = clientFor(alice);
  await client.from('folders').upsert({ user_id: alice.user.id, data: [{ id: 'f1' }], updated_at: 9 }, { onConflict: 'user_id' });
  assert.deepEqual((await client.from('folders').select('data').maybeSingle()).data, { data: [{ id: 'f1' }] });
  assert.deepEqual(await client.from('folders').select('data').eq('updated_at', 0).maybeSingle().then((r) => [r.data, r.error]), [null, null]);

  const none = await rest(alice, 'folders?updated_at=eq.0', { headers: { Accept: 'application/vnd.pgrst.object+json' } });
  assert.equal(none.status, 406);
  assert.equal(none.body.code, 'PGRST116');
  const one = await rest(alice, 'folders?select=updated_at', { headers: { Accept: 'application/vnd.pgrst.object+json' } });
  assert.deepEqual([one.status, one.body], [200, { updated_at: 9 }]);
});

test('return=minimal answers no body; return=representation answers the rows', async () => {
  const minimal = await rest(alice, 'chats', { method: 'POST', body: chat(alice, 'quiet', 1) });
  assert.deepEqual([minimal.status, minimal.body], [201, null]);
  const full = await rest(alice, 'chats?select=id,updated_at', { method: 'POST', headers: { Prefer: 'return=representation' }, body: chat(alice, 'loud', 2) });
  assert.deepEqual([full.status, full.body], [201, [{ id: 'loud', updated_at: 2 }]]);
  const removed = await rest(alice, 'chats?id=eq.quiet', { method: 'DELETE' });
  assert.equal(removed.status, 204);
  assert.deepEqual((await rest(alice, 'chats?id=in.(quiet,loud)&select=id')).body, [{ id: 'loud' }]);
});

test('request text never becomes SQL, and bad requests change nothing', async () => {
  const before = (await rest(alice, 'chats?select=id')).body.length;
  const cases = [
    ['column name in select', 'chats?select=id,updated_at);drop table public.chats;--', 400, 'PGRST100'],
    ['column name as filter', 'chats?%22id%22%3Bdrop=eq.1', 400, '42703'],
    ['order by expression', 'chats?order=(select 1)', 400, '42703'],
    ['unknown table', 'pg_user', 404, 'PGRST205'],
    ['auth schema', 'auth.users', 404, 'PGRST205'],
    ['unknown operator', 'chats?id=like.*', 400, 'PGRST100'],
    ['bad number', 'chats?updated_at=eq.1 or 1=1', 400, '22P02'],
  ];
  for (const [name, path, status, code] of cases) {
    const res = await rest(alice, path);
    assert.deepEqual([res.status, res.body.code], [status, code], name);
  }
  const hostile = await rest(alice, `chats?id=eq.${encodeURIComponent("x' or '1'='1")}`);
  assert.deepEqual([hostile.status, hostile.body], [200, []]);

  const writes = [
    ['update without filter', 'chats', { method: 'PATCH', body: { updated_at: 0 } }, 400, '21000'],
    ['delete without filter', 'chats', { method: 'DELETE' }, 400, '21000'],
    ['unknown column in body', 'chats', { method: 'POST', body: { ...chat(alice, 'odd', 1), extra: 1 } }, 400, 'PGRST204'],
    ['missing required column', 'chats', { method: 'POST', body: { user_id: alice.user.id, id: 'no-data', updated_at: 1 } }, 400, '23502'],
    ['wrong type in body', 'chats', { method: 'POST', body: { ...chat(alice, 'typed', 1), updated_at: 'soon' } }, 400, '22P02'],
  ];
  for (const [name, path, options, status, code] of writes) {
    const res = await rest(alice, path, options);
    assert.deepEqual([res.status, res.body.code], [status, code], name);
  }
  const badJson = await fetch(`${service.url}/rest/v1/chats`, {
    method: 'POST', headers: { apikey: service.anonKey, Authorization: `Bearer ${alice.access_token}`, 'Content-Type': 'application/json' }, body: '{"id":',
  });
  assert.deepEqual([badJson.status, (await badJson.json()).code], [400, 'PGRST102']);
  assert.equal((await rest(alice, 'chats?select=id')).body.length, before);
});

test('tokens: a missing API key, a forged signature and altered claims are refused', async () => {
  const noKey = await fetch(`${service.url}/rest/v1/chats`, { headers: { Authorization: `Bearer ${alice.access_token}` } });
  assert.equal(noKey.status, 401);
  const [header, payload] = alice.access_token.split('.');
  const forged = await rest({ access_token: `${header}.${payload}.${'A'.repeat(43)}` }, 'chats');
  assert.deepEqual([forged.status, forged.body.code], [401, 'PGRST301']);
  const claims = JSON.parse(Buffer.from(payload, 'base64url'));
  const altered = Buffer.from(JSON.stringify({ ...claims, sub: bob.user.id })).toString('base64url');
  const impersonated = await rest({ access_token: `${header}.${altered}.${alice.access_token.split('.')[2]}` }, 'chats');
  assert.equal(impersonated.status, 401);
});
