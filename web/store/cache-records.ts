// What the main window keeps about prompt caching between runs: the request
// traces per chat (browser database, written 400 ms after the last change),
// the cache-cold log and the dismissed cache warnings (browser store).

export const TRACES_KEPT = 80;
export const TRACE_SAVE_DELAY_MS = 400;
export const COLD_LOG_KEPT = 300;
export const DISMISSED_KEPT = 200;
export const COLD_LOG_KEY = 'lq-cache-cold-log';
export const DISMISSED_KEY = 'pellin3.dismissedCacheWarns';

export interface CacheTrace {
  id: string;
  [field: string]: unknown;
}

export type TraceMap = Readonly<Record<string, readonly CacheTrace[]>>;

export const SEGMENTS_KEPT = 3;

/** Keeps the chat's last 80 traces; only the newest 3 keep their per-message segments. */
export function appendTrace(map: TraceMap, chatId: string, trace: CacheTrace): TraceMap {
  const list = [...(map[chatId] ?? []), trace].slice(-TRACES_KEPT);
  return { ...map, [chatId]: list.map((t, i) => (i < list.length - SEGMENTS_KEPT ? withoutSegments(t) : t)) };
}

function withoutSegments(trace: CacheTrace): CacheTrace {
  if (!('messageSegments' in trace)) return trace;
  const { messageSegments: _segments, ...rest } = trace;
  return rest as CacheTrace;
}

export function updateTrace(map: TraceMap, chatId: string, traceId: string, fields: Partial<CacheTrace>): TraceMap {
  const list = map[chatId];
  if (!list?.some((t) => t.id === traceId)) return map;
  return { ...map, [chatId]: list.map((t) => (t.id === traceId ? { ...t, ...fields, id: traceId } : t)) };
}

export interface TraceBookDeps {
  load(): Promise<unknown>;
  save(map: TraceMap): Promise<void>;
  logEvent(type: string, detail: string): void;
}

/** The request traces of every chat: read once, each change written whole 400 ms after the last. */
export function createTraceBook(deps: TraceBookDeps) {
  let map: TraceMap = {};
  let timer: ReturnType<typeof setTimeout> | undefined;

  function saveSoon(): void {
    clearTimeout(timer);
    timer = setTimeout(() => {
      deps.save(map).catch((e: unknown) => {
        const text = e instanceof Error ? e.message : '';
        deps.logEvent('cache_trace_write_failed', text || 'could not persist cache traces');
      });
    }, TRACE_SAVE_DELAY_MS);
  }

  return {
    async load(): Promise<void> {
      const loaded = await deps.load().catch(() => ({}));
      map = loaded && typeof loaded === 'object' && !Array.isArray(loaded) ? (loaded as TraceMap) : {};
    },
    traces: (chatId: string): readonly CacheTrace[] => map[chatId] ?? [],
    appendCacheTrace(chatId: string, trace: CacheTrace): void {
      map = appendTrace(map, chatId, trace);
      saveSoon();
    },
    updateCacheTrace(chatId: string, traceId: string, fields: Partial<CacheTrace>): void {
      map = updateTrace(map, chatId, traceId, fields);
      saveSoon();
    },
  };
}

export type TraceBook = ReturnType<typeof createTraceBook>;

export interface ColdEntry {
  ts: number;
  kind: string;
  detail: string;
  chatId: string;
  chatTitle: string;
}

function readList<T>(store: Storage, key: string): T[] {
  try {
    const value: unknown = JSON.parse(store.getItem(key) ?? '[]');
    return Array.isArray(value) ? (value as T[]) : [];
  } catch {
    return [];
  }
}

function writeList(store: Storage, key: string, list: unknown[]): void {
  try {
    store.setItem(key, JSON.stringify(list));
  } catch {
    // the list still holds in memory until the next start
  }
}

/** The cache-cold log and the dismissed warnings, each read once and stored on every change. */
export function createCacheNotes(store: Storage) {
  let cold = readList<ColdEntry>(store, COLD_LOG_KEY);
  let dismissed = readList<string>(store, DISMISSED_KEY).filter((id) => typeof id === 'string');
  return {
    coldLog: (): readonly ColdEntry[] => cold,
    addColdEntry(entry: ColdEntry): void {
      cold = [...cold, entry].slice(-COLD_LOG_KEPT);
      writeList(store, COLD_LOG_KEY, cold);
    },
    /** Empties the log and removes its key; a storage error leaves only the key behind. */
    clearColdLog(): void {
      cold = [];
      try {
        store.removeItem(COLD_LOG_KEY);
      } catch {
        // the log is empty in memory; the key goes with the next write
      }
    },
    dismissed: (): readonly string[] => dismissed,
    dismissWarning(messageId: string): void {
      dismissed = [...dismissed.filter((id) => id !== messageId), messageId].slice(-DISMISSED_KEPT);
      writeList(store, DISMISSED_KEY, dismissed);
    },
  };
}

export type CacheNotes = ReturnType<typeof createCacheNotes>;
