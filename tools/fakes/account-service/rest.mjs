// The subset of Supabase's REST API (PostgREST, /rest/v1/<table>) that the
// client uses. Every request runs in one transaction as the caller's role with
// the caller's JWT claims set, so row-level security decides what it reaches.

import { asRole } from './db.mjs';
import { bearerToken, parseJson, send } from './http.mjs';
import { verify } from './keys.mjs';
import { RestError, parseRequest } from './rest-request.mjs';
import { countSql, deleteSql, insertSql, selectSql, updateSql } from './rest-sql.mjs';

const API_ROLES = new Set(['anon', 'authenticated']);
const JSON_TYPE = 'application/json; charset=utf-8';
const OBJECT_TYPE = 'application/vnd.pgrst.object+json; charset=utf-8';

export function createRest({ db, keys, tables }) {
  async function handle(req, res, tableName, url, bodyBuffer) {
    let claims = null;
    try {
      claims = await callerClaims(req);
      const table = tables.get(tableName);
      if (!table) {
        throw new RestError(404, 'PGRST205', `Could not find the table 'public.${tableName}' in the schema cache`);
      }
      const query = parseRequest(table, url.searchParams, req.headers);
      const answer = await asRole(db, claims, (tx) => run(tx, req.method, table, query, bodyBuffer));
      respond(res, req.method, query, answer);
    } catch (e) {
      if (e instanceof RestError) return sendRestError(res, e.status, e.body);
      if (isDatabaseError(e)) return sendRestError(res, statusOf(e.code, claims?.role), databaseErrorBody(e));
      throw e;
    }
  }

  async function callerClaims(req) {
    const token = bearerToken(req) ?? req.headers.apikey;
    let claims;
    try {
      claims = await verify(keys.secret, token ?? '');
    } catch (e) {
      if (e.reason === 'expired') throw new RestError(401, 'PGRST303', 'JWT expired');
      throw new RestError(401, 'PGRST301', 'No suitable key or wrong key type');
    }
    if (!API_ROLES.has(claims.role)) throw new RestError(401, 'PGRST301', `JWT role "${claims.role}" is not allowed`);
    return claims;
  }

  return { handle };
}

async function run(tx, method, table, query, bodyBuffer) {
  if (method === 'GET' || method === 'HEAD') {
    const rows = await one(tx, selectSql(table, query));
    const total = query.prefer.count ? (await one(tx, countSql(table, query))).total : null;
    return checkSingular(query, { ...rows, total });
  }
  if (method === 'POST') {
    const rows = bodyRows(bodyBuffer);
    if (rows.length === 0) return { body: '[]', n: 0 };
    return checkSingular(query, await one(tx, insertSql(table, query, rows, insertColumns(table, query, rows))));
  }
  if (method === 'PATCH') {
    requireFilters(query, 'UPDATE');
    const row = bodyObject(bodyBuffer);
    const columns = insertColumns(table, query, [row]);
    if (columns.length === 0) return { body: '[]', n: 0 };
    return checkSingular(query, await one(tx, updateSql(table, query, row, columns)));
  }
  if (method === 'DELETE') {
    requireFilters(query, 'DELETE');
    return checkSingular(query, await one(tx, deleteSql(table, query)));
  }
  throw new RestError(405, 'PGRST117', `Unsupported HTTP method: ${method}`);
}

async function one(tx, { text, params }) {
  const { rows } = await tx.query(text, params);
  return rows[0];
}

// Thrown inside the transaction, so a write that would not answer exactly one
// row is rolled back, as PostgREST does.
function checkSingular(query, answer) {
  if (query.singular && answer.n !== 1) {
    throw new RestError(406, 'PGRST116', 'Cannot coerce the result to a single JSON object', `The result contains ${answer.n} rows`);
  }
  return answer;
}

// Supabase refuses UPDATE and DELETE without a WHERE clause (pg_safeupdate).
function requireFilters(query, command) {
  if (query.filters.length === 0) throw new RestError(400, '21000', `${command} requires a WHERE clause`);
}

function bodyRows(buffer) {
  const { value, error } = parseJson(buffer);
  const rows = Array.isArray(value) ? value : [value];
  if (error || value === undefined || rows.some((row) => typeof row !== 'object' || row === null || Array.isArray(row))) {
    throw new RestError(400, 'PGRST102', 'Empty or invalid json');
  }
  return rows;
}

function bodyObject(buffer) {
  const { value, error } = parseJson(buffer);
  if (error || typeof value !== 'object' || value === null || Array.isArray(value)) {
    throw new RestError(400, 'PGRST102', 'Empty or invalid json');
  }
  return value;
}

// The `columns` parameter when given, else every key of the body's objects.
function insertColumns(table, query, rows) {
  if (query.columns) return query.columns;
  const keys = [...new Set(rows.flatMap((row) => Object.keys(row)))];
  for (const key of keys) {
    if (!table.columns.includes(key)) {
      throw new RestError(400, 'PGRST204', `Could not find the '${key}' column of '${table.name}' in the schema cache`);
    }
  }
  return keys;
}

function respond(res, method, query, { body, n, total = null }) {
  const headers = { 'Content-Type': query.singular ? OBJECT_TYPE : JSON_TYPE };
  const payload = query.singular ? JSON.stringify(JSON.parse(body)[0]) : body;
  if (method === 'GET' || method === 'HEAD') {
    const end = query.offset + n - 1;
    headers['Content-Range'] = `${n > 0 ? `${query.offset}-${end}` : '*'}/${total ?? '*'}`;
    const partial = total !== null && n < total;
    return send(res, partial ? 206 : 200, method === 'HEAD' ? '' : payload, headers);
  }
  headers['Content-Range'] = `*/${query.prefer.count ? n : '*'}`;
  const status = method === 'POST' ? 201 : query.prefer.return === 'representation' ? 200 : 204;
  send(res, status, query.prefer.return === 'representation' ? payload : '', headers);
}

function sendRestError(res, status, body) {
  send(res, status, JSON.stringify(body), { 'Content-Type': JSON_TYPE });
}

const isDatabaseError = (e) => typeof e?.code === 'string' && /^[0-9A-Z]{5}$/.test(e.code) && 'severity' in e;

const databaseErrorBody = (e) => ({ code: e.code, details: e.detail ?? null, hint: e.hint ?? null, message: e.message });

// PostgREST's mapping of SQLSTATE to HTTP status, for the classes that occur here.
function statusOf(code, role) {
  if (code === '42501') return role === 'anon' ? 401 : 403;
  if (code === '23503' || code === '23505') return 409;
  if (code === '42P01' || code === '42883') return 404;
  if (code === 'P0001' || /^(22|23|42)/.test(code)) return 400;
  if (/^(08|53)/.test(code)) return 503;
  return 500;
}
