// The raw record of one streamed model call: what was sent (secrets masked),
// each attempt's status and headers, and every stream line with its time.

export type WireTransport = 'venice' | 'openrouter' | 'routeway';

export interface WireLine {
  t: number;
  line: string;
}

export interface WireAttempt {
  url: string;
  requestBody: unknown;
  requestHeaders: Record<string, string>;
  sentAt: number;
  status?: number;
  responseHeaders?: Record<string, string>;
  headersAtMs?: number;
  errorBody?: string;
  lines: WireLine[];
}

export interface WireTrace {
  v: 1;
  transport: WireTransport;
  model: string;
  startedAt: number;
  attempts: WireAttempt[];
  bytes: number;
  droppedLines: number;
  ended?: string;
}

export interface WireRecord {
  v: 1;
  calls: { label: string; trace: WireTrace }[];
}

export interface WireRecorder {
  send(url: string, request: { headers?: HeadersLike; body?: unknown }): void;
  headers(status: number, headers: HeadersLike): void;
  errorBody(text: string): void;
  lines(lines: readonly string[]): void;
  end(state: string): void;
  trace(): WireTrace;
}

export type HeadersLike = Headers | [string, string][] | Record<string, string> | undefined;

export const WIRE_TRACE_MAX_CHARS = 4_000_000;
export const REDACTED = '<redacted>';
const SECRET_REQUEST_HEADERS = new Set(['authorization', 'x-api-key', 'api-key', 'cookie']);
const SECRET_RESPONSE_HEADERS = new Set(['set-cookie']);
const DATA_URL_KEEP = 48;

function headerEntries(headers: HeadersLike): [string, string][] {
  if (!headers) return [];
  if (typeof Headers !== 'undefined' && headers instanceof Headers) return [...headers.entries()];
  if (Array.isArray(headers)) return headers.map(([k, v]) => [k, String(v)]);
  return Object.entries(headers).map(([k, v]) => [k, String(v)]);
}

function masked(headers: HeadersLike, secret: Set<string>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [name, value] of headerEntries(headers)) out[name] = secret.has(name.toLowerCase()) ? REDACTED : value;
  return out;
}

/** Data URLs (pictures, recordings) are cut to their head and length: a trace is for reading, not for replaying images. */
export function shortenDataUrls(value: unknown): unknown {
  if (typeof value === 'string') {
    if (!value.startsWith('data:') || value.length <= DATA_URL_KEEP * 2) return value;
    return `${value.slice(0, DATA_URL_KEEP)}…[${value.length} chars]`;
  }
  if (Array.isArray(value)) return value.map(shortenDataUrls);
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, shortenDataUrls(v)]));
  }
  return value;
}

function parsedBody(body: unknown): unknown {
  if (typeof body !== 'string') return shortenDataUrls(body);
  try {
    return shortenDataUrls(JSON.parse(body));
  } catch {
    return body;
  }
}

function quietly(fn: () => void): void {
  try {
    fn();
  } catch {
    // a recorder failure never fails the call it records
  }
}

export function createWireTrace(transport: WireTransport, model: string, clock: () => number = Date.now): WireRecorder {
  const trace: WireTrace = { v: 1, transport, model, startedAt: clock(), attempts: [], bytes: 0, droppedLines: 0 };
  const last = () => trace.attempts[trace.attempts.length - 1];
  return {
    send: (url, request) =>
      quietly(() => {
        trace.attempts.push({
          url,
          requestBody: parsedBody(request.body),
          requestHeaders: masked(request.headers, SECRET_REQUEST_HEADERS),
          sentAt: clock(),
          lines: [],
        });
      }),
    headers: (status, headers) =>
      quietly(() => {
        const a = last();
        if (!a) return;
        a.status = status;
        a.responseHeaders = masked(headers, SECRET_RESPONSE_HEADERS);
        a.headersAtMs = clock() - a.sentAt;
      }),
    errorBody: (text) =>
      quietly(() => {
        const a = last();
        if (a) a.errorBody = text;
      }),
    lines: (lines) =>
      quietly(() => {
        const a = last();
        if (!a) return;
        const t = clock() - a.sentAt;
        for (const line of lines) {
          if (trace.bytes + line.length > WIRE_TRACE_MAX_CHARS) {
            trace.droppedLines++;
            continue;
          }
          trace.bytes += line.length;
          a.lines.push({ t, line });
        }
      }),
    end: (state) =>
      quietly(() => {
        trace.ended = state;
      }),
    trace: () => trace,
  };
}
