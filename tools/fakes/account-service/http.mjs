// Small HTTP helpers shared by the API modules: bodies, JSON answers, CORS.

const EXPOSED_HEADERS = 'Content-Range, Range-Unit, Content-Location, Location, Preference-Applied, X-Supabase-Api-Version, X-Sb-Error-Code';
const ALLOWED_METHODS = 'GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS';
const DEFAULT_ALLOWED_HEADERS = 'authorization, apikey, content-type, accept, accept-profile, content-profile, prefer, range, range-unit, x-client-info, x-supabase-api-version, x-region';

export function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

// → { value } for a JSON body, { value: undefined } for an empty one, or { error }.
export function parseJson(buffer) {
  const text = buffer.toString('utf8');
  if (text.trim() === '') return { value: undefined };
  try {
    return { value: JSON.parse(text) };
  } catch (e) {
    return { error: e.message };
  }
}

export function sendJson(res, status, value, headers = {}) {
  send(res, status, JSON.stringify(value), { 'Content-Type': 'application/json; charset=utf-8', ...headers });
}

export function send(res, status, body = '', headers = {}) {
  if (res.headersSent || res.destroyed) return;
  res.writeHead(status, { ...corsHeaders(), ...headers });
  res.end(body);
}

export function corsHeaders() {
  return { 'Access-Control-Allow-Origin': '*', 'Access-Control-Expose-Headers': EXPOSED_HEADERS };
}

// Browser pages of the interface (lq://app, http://127.0.0.1:…) call every API
// cross-origin; no cookies are used, so any origin may read the answers.
export function answerPreflight(req, res) {
  const headers = {
    'Access-Control-Allow-Origin': '*',
    'Access-Control-Allow-Methods': ALLOWED_METHODS,
    'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] || DEFAULT_ALLOWED_HEADERS,
    'Access-Control-Max-Age': '3600',
  };
  if (req.headers['access-control-request-private-network'] === 'true') {
    headers['Access-Control-Allow-Private-Network'] = 'true';
  }
  res.writeHead(204, headers);
  res.end();
}

export function bearerToken(req) {
  const match = /^bearer\s+(\S+)$/i.exec(req.headers.authorization ?? '');
  return match ? match[1] : null;
}
