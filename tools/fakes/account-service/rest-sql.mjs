// Turns a parsed REST query into parameterised SQL. Identifiers come only from
// the table's catalogue (checked by rest-request.mjs) and are quoted; every
// request value is a parameter. Each statement yields one row {body, n}: the
// JSON text of the rows and their number.

import { MAX_ROWS } from './rest-request.mjs';

const COMPARE_SQL = { eq: '=', neq: '<>', gt: '>', gte: '>=', lt: '<', lte: '<=' };
const IS_SQL = { null: 'is null', not_null: 'is not null', true: 'is true', false: 'is false', unknown: 'is unknown' };

export const ident = (name) => `"${name.replaceAll('"', '""')}"`;
const tableRef = (table) => `public.${ident(table.name)}`;
const columnsSql = (names) => (names ? names.map(ident).join(', ') : '*');

class Params {
  list = [];
  add(value) {
    this.list.push(value);
    return `$${this.list.length}`;
  }
}

function whereSql(filters, params) {
  if (filters.length === 0) return '';
  const terms = filters.map((filter) => {
    const col = ident(filter.column);
    let term;
    if (filter.operator === 'in') {
      term = filter.values.length === 0 ? 'false' : `${col} in (${filter.values.map((v) => params.add(v)).join(', ')})`;
    } else if (filter.operator === 'is') {
      term = `${col} ${IS_SQL[filter.value]}`;
    } else {
      term = `${col} ${COMPARE_SQL[filter.operator]} ${params.add(filter.value)}`;
    }
    return filter.negated ? `not (${term})` : term;
  });
  return ` where ${terms.join(' and ')}`;
}

const aggregate = (relation) =>
  `select coalesce(json_agg(${relation}), '[]')::text as body, count(*)::int as n from ${relation}`;

export function selectSql(table, query) {
  const params = new Params();
  const where = whereSql(query.filters, params);
  const order = query.order.length === 0 ? '' : ` order by ${query.order
    .map((t) => `${ident(t.column)} ${t.descending ? 'desc' : 'asc'}${t.nulls ? ` nulls ${t.nulls}` : ''}`).join(', ')}`;
  const limit = Math.min(query.limit ?? MAX_ROWS, MAX_ROWS);
  const rows = `select ${columnsSql(query.select)} from ${tableRef(table)}${where}${order} limit ${params.add(limit)} offset ${params.add(query.offset)}`;
  return {
    text: `select coalesce(json_agg(_r), '[]')::text as body, count(*)::int as n from (${rows}) _r`,
    params: params.list,
  };
}

export function countSql(table, query) {
  const params = new Params();
  return { text: `select count(*)::int as total from ${tableRef(table)}${whereSql(query.filters, params)}`, params: params.list };
}

// rows: the body's objects; columns: the columns to insert.
export function insertSql(table, query, rows, columns) {
  const params = new Params();
  const source = params.add(JSON.stringify(rows));
  let conflict = '';
  if (query.prefer.resolution) {
    const target = query.onConflict ?? table.primaryKey;
    const updates = columns.filter((name) => !target.includes(name));
    conflict = query.prefer.resolution === 'ignore' || updates.length === 0
      ? ` on conflict (${target.map(ident).join(', ')}) do nothing`
      : ` on conflict (${target.map(ident).join(', ')}) do update set ${updates.map((n) => `${ident(n)} = excluded.${ident(n)}`).join(', ')}`;
  }
  const list = columns.map(ident).join(', ');
  return {
    text: `with _m as (insert into ${tableRef(table)} (${list}) select ${list} from json_populate_recordset(null::${tableRef(table)}, ${source}::json)${conflict} returning ${columnsSql(query.select)}) ${aggregate('_m')}`,
    params: params.list,
  };
}

export function updateSql(table, query, row, columns) {
  const params = new Params();
  const source = params.add(JSON.stringify(row));
  const list = columns.map(ident).join(', ');
  const where = whereSql(query.filters, params);
  return {
    text: `with _m as (update ${tableRef(table)} set (${list}) = (select ${list} from json_populate_record(null::${tableRef(table)}, ${source}::json))${where} returning ${columnsSql(query.select)}) ${aggregate('_m')}`,
    params: params.list,
  };
}

export function deleteSql(table, query) {
  const params = new Params();
  const where = whereSql(query.filters, params);
  return {
    text: `with _m as (delete from ${tableRef(table)}${where} returning ${columnsSql(query.select)}) ${aggregate('_m')}`,
    params: params.list,
  };
}
