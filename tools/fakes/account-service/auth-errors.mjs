// Errors of the auth API in Supabase Auth's two body shapes: clients that send
// X-Supabase-Api-Version 2024-01-01 or later (supabase-js does) get
// {code, message} and the version echoed; older ones get {code: status, error_code, msg}.

import { sendJson } from './http.mjs';

const API_VERSION_HEADER = 'x-supabase-api-version';
const API_VERSION_2024 = '2024-01-01';

export class AuthError extends Error {
  constructor(status, code, message, extra = {}) {
    super(message);
    this.status = status;
    this.code = code;
    this.extra = extra;
  }
}

export function sendAuthError(req, res, error) {
  const headers = { 'X-Sb-Error-Code': error.code };
  const version = req.headers[API_VERSION_HEADER];
  if (version && /^\d{4}-\d{2}-\d{2}$/.test(version) && version >= API_VERSION_2024) {
    headers['X-Supabase-Api-Version'] = API_VERSION_2024;
    sendJson(res, error.status, { code: error.code, message: error.message, ...error.extra }, headers);
  } else {
    sendJson(res, error.status, { code: error.status, error_code: error.code, msg: error.message, ...error.extra }, headers);
  }
}

export const badRequest = (code, message, extra) => new AuthError(400, code, message, extra);
export const unprocessable = (code, message, extra) => new AuthError(422, code, message, extra);
export const forbidden = (code, message) => new AuthError(403, code, message);
export const tooManyRequests = (message) => new AuthError(429, 'over_email_send_rate_limit', message);
