// The database: PGlite (real Postgres) in a folder or in memory, with the
// local auth stand-ins and then the deployable project's migrations applied on
// every start (each migration may run again).

import { readdir, readFile } from 'node:fs/promises';
import { PGlite } from '@electric-sql/pglite';

const LOCAL_AUTH = new URL('sql/local/auth.sql', import.meta.url);
const MIGRATIONS = new URL('../../../supabase/migrations/', import.meta.url);
const API_ROLES = new Set(['anon', 'authenticated']);

export async function openDatabase(folder) {
  const db = await PGlite.create(folder ? { dataDir: folder } : {});
  await db.exec(await readFile(LOCAL_AUTH, 'utf8'));
  for (const file of await migrationFiles()) await db.exec(await readFile(file, 'utf8'));
  return db;
}

// In the order the Supabase CLI applies them: by the timestamp that starts each name.
async function migrationFiles() {
  const names = (await readdir(MIGRATIONS)).filter((name) => name.endsWith('.sql')).sort();
  return names.map((name) => new URL(name, MIGRATIONS));
}

// The tables the REST API serves, with their columns in table order and their
// primary keys: request identifiers are checked against these, never spliced.
export async function loadTables(db) {
  const { rows } = await db.query(`
    select c.table_name, c.column_name,
           coalesce(k.ordinal_position, 0) as key_position
      from information_schema.columns c
      join information_schema.tables t
        on t.table_schema = c.table_schema and t.table_name = c.table_name and t.table_type = 'BASE TABLE'
      left join information_schema.table_constraints tc
        on tc.table_schema = c.table_schema and tc.table_name = c.table_name and tc.constraint_type = 'PRIMARY KEY'
      left join information_schema.key_column_usage k
        on k.constraint_name = tc.constraint_name and k.table_schema = c.table_schema and k.column_name = c.column_name
     where c.table_schema = 'public'
     order by c.table_name, c.ordinal_position`);
  const tables = new Map();
  for (const row of rows) {
    if (!tables.has(row.table_name)) tables.set(row.table_name, { name: row.table_name, columns: [], primaryKey: [] });
    const table = tables.get(row.table_name);
    table.columns.push(row.column_name);
    if (row.key_position > 0) table.primaryKey[row.key_position - 1] = row.column_name;
  }
  return tables;
}

// Runs fn inside one transaction as the API role of the verified JWT claims,
// the way PostgREST does, so that row-level security decides what is visible.
export function asRole(db, claims, fn) {
  const role = claims.role;
  if (!API_ROLES.has(role)) throw new Error(`not an API role: ${role}`);
  return db.transaction(async (tx) => {
    await tx.query(`select set_config('request.jwt.claims', $1, true)`, [JSON.stringify(claims)]);
    await tx.exec(`set local role ${role}`);
    return fn(tx);
  });
}
