// Reads a PostgREST request (query string and headers) into a plain query
// description. Every column name is checked against the table's real columns;
// values stay values. Errors carry PostgREST's status and body.

export const MAX_ROWS = 1000;

const RESERVED = new Set(['select', 'order', 'limit', 'offset', 'on_conflict', 'columns']);
const LOGIC_TREES = new Set(['or', 'and', 'not.or', 'not.and']);
const COMPARISONS = new Set(['eq', 'neq', 'gt', 'gte', 'lt', 'lte']);
const IS_VALUES = new Set(['null', 'not_null', 'true', 'false', 'unknown']);
const OBJECT_TYPE = 'application/vnd.pgrst.object+json';
const ARRAY_TYPES = ['application/json', '*/*', 'application/*'];

export class RestError extends Error {
  constructor(status, code, message, details = null, hint = null) {
    super(message);
    this.status = status;
    this.body = { code, details, hint, message };
  }
}

const parseError = (what, raw) => new RestError(400, 'PGRST100', `"failed to parse ${what} parameter (${raw})"`, `unexpected input in ${what}`);

// → { select, filters, order, offset, limit, onConflict, columns, prefer, singular }
export function parseRequest(table, searchParams, headers) {
  const query = { select: null, filters: [], order: [], offset: 0, limit: null, onConflict: null, columns: null };
  let offsetParam = 0;
  let limitParam = null;
  for (const [key, raw] of searchParams) {
    if (key === 'select') query.select = parseSelect(table, raw);
    else if (key === 'order') query.order = parseOrder(table, raw);
    else if (key === 'limit') limitParam = parseCount('limit', raw);
    else if (key === 'offset') offsetParam = parseCount('offset', raw);
    else if (key === 'on_conflict') query.onConflict = parseColumnList(table, raw, 'on_conflict');
    else if (key === 'columns') query.columns = parseColumnList(table, raw, 'columns');
    else if (LOGIC_TREES.has(key)) throw new RestError(400, 'PGRST100', `logic trees ("${key}") are not supported by the local account service`);
    else query.filters.push(parseFilter(table, key, raw));
  }
  const range = parseRangeHeader(headers.range);
  query.offset = (range?.start ?? 0) + offsetParam;
  query.limit = minOf(range?.count ?? null, limitParam);
  query.prefer = parsePrefer(headers.prefer);
  query.singular = wantsObject(headers.accept);
  checkProfile(headers['accept-profile']);
  checkProfile(headers['content-profile']);
  return query;
}

const minOf = (a, b) => (a === null ? b : b === null ? a : Math.min(a, b));

function column(table, raw) {
  const name = raw.length > 1 && raw.startsWith('"') && raw.endsWith('"') ? raw.slice(1, -1).replaceAll('""', '"') : raw;
  if (!table.columns.includes(name)) {
    throw new RestError(400, '42703', `column ${table.name}.${name} does not exist`);
  }
  return name;
}

function parseSelect(table, raw) {
  if (raw === '' || raw === '*') return null;
  const items = raw.split(',');
  if (items.includes('*')) return null;
  for (const item of items) {
    if (/[():]/.test(item) && !/^".*"$/.test(item)) {
      throw new RestError(400, 'PGRST100', `"failed to parse select parameter (${raw})"`, 'Only plain column names are supported by the local account service');
    }
  }
  return items.map((item) => column(table, item));
}

function parseColumnList(table, raw, what) {
  const items = raw.split(',').map((item) => item.trim());
  if (items.some((item) => item === '')) throw parseError(what, raw);
  return items.map((item) => column(table, item));
}

function parseOrder(table, raw) {
  return raw.split(',').map((item) => {
    const [name, ...options] = item.split('.');
    const term = { column: column(table, name), descending: false, nulls: null };
    for (const option of options) {
      if (option === 'asc' || option === 'desc') term.descending = option === 'desc';
      else if (option === 'nullsfirst' || option === 'nullslast') term.nulls = option === 'nullsfirst' ? 'first' : 'last';
      else throw parseError('order', raw);
    }
    return term;
  });
}

function parseCount(what, raw) {
  if (!/^\d+$/.test(raw)) throw parseError(what, raw);
  return Number(raw);
}

// → { column, operator, negated, value | values }
function parseFilter(table, key, raw) {
  const name = column(table, key);
  let rest = raw;
  let negated = false;
  if (rest.startsWith('not.')) {
    negated = true;
    rest = rest.slice(4);
  }
  const dot = rest.indexOf('.');
  const operator = dot < 0 ? rest : rest.slice(0, dot);
  const value = dot < 0 ? '' : rest.slice(dot + 1);
  if (dot < 0) throw parseError('filter', `${key}=${raw}`);
  if (COMPARISONS.has(operator)) return { column: name, operator, negated, value };
  if (operator === 'in') return { column: name, operator, negated, values: parseInList(value, `${key}=${raw}`) };
  if (operator === 'is' && IS_VALUES.has(value.toLowerCase())) return { column: name, operator, negated, value: value.toLowerCase() };
  throw new RestError(400, 'PGRST100', `"failed to parse filter (${raw})"`, `operator "${operator}" is not supported by the local account service`);
}

// in.(a,b,"c,d") — a quoted value may hold reserved characters, \" and \\.
export function parseInList(text, raw) {
  if (!text.startsWith('(') || !text.endsWith(')')) throw parseError('filter', raw);
  const inner = text.slice(1, -1);
  if (inner === '') return [];
  const values = [];
  let i = 0;
  while (i <= inner.length) {
    let value = '';
    if (inner[i] === '"') {
      i += 1;
      while (i < inner.length && inner[i] !== '"') {
        if (inner[i] === '\\' && i + 1 < inner.length) i += 1;
        value += inner[i];
        i += 1;
      }
      if (inner[i] !== '"') throw parseError('filter', raw);
      i += 1;
      if (i < inner.length && inner[i] !== ',') throw parseError('filter', raw);
    } else {
      const end = inner.indexOf(',', i);
      value = inner.slice(i, end < 0 ? inner.length : end);
      i = end < 0 ? inner.length : end;
    }
    values.push(value);
    i += 1;
  }
  return values;
}

// Range: 0-999 → { start, count }; an open end means no limit.
function parseRangeHeader(header) {
  const match = /^\s*(\d+)-(\d*)\s*$/.exec(header ?? '');
  if (!match) return null;
  const start = Number(match[1]);
  if (match[2] === '') return { start, count: null };
  const end = Number(match[2]);
  if (end < start) throw new RestError(416, 'PGRST103', 'Requested range not satisfiable', `The range ${header} is empty`);
  return { start, count: end - start + 1 };
}

// → { return: 'minimal'|'representation', count: boolean, resolution: null|'merge'|'ignore' }
function parsePrefer(header) {
  const prefer = { return: 'minimal', count: false, resolution: null };
  for (const item of (header ?? '').split(',')) {
    const [key, value] = item.trim().split('=').map((part) => part?.trim());
    if (key === 'return') prefer.return = value === 'representation' ? 'representation' : 'minimal';
    else if (key === 'count') prefer.count = ['exact', 'planned', 'estimated'].includes(value);
    else if (key === 'resolution') prefer.resolution = value === 'ignore-duplicates' ? 'ignore' : value === 'merge-duplicates' ? 'merge' : null;
    else if (key === 'missing' && value === 'default') {
      throw new RestError(400, 'PGRST100', 'Prefer: missing=default is not supported by the local account service');
    }
  }
  return prefer;
}

function wantsObject(accept) {
  const types = (accept ?? '').split(',').map((part) => part.split(';')[0].trim().toLowerCase()).filter(Boolean);
  if (types.length === 0) return false;
  if (types.includes(OBJECT_TYPE)) return true;
  if (types.some((type) => ARRAY_TYPES.includes(type))) return false;
  throw new RestError(406, 'PGRST107', `None of these media types are available: ${accept}`);
}

function checkProfile(profile) {
  if (profile !== undefined && profile !== 'public') {
    throw new RestError(406, 'PGRST106', 'The schema must be one of the following: public', null, null);
  }
}
