// The live snapshot outside tools read (and the next start reads after a
// crash): what the main window is doing, a few settings and the latest events.
// No key, prompt or other setting is ever part of it.

import { splitThinking } from '../common/text-tags';

export interface AppEvent {
  ts: number;
  type: string;
  detail: string;
}

export const EVENTS_KEPT = 40;
export const SNAPSHOT_EVENTS = 20;
export const JOURNAL_TEXT_MAX = 200_000;

/** Appends after the newest 40 kept so far: at most 41, newest last. */
export function appendEvent(events: readonly AppEvent[], event: AppEvent): AppEvent[] {
  return [...events.slice(-EVENTS_KEPT), event];
}

/** The fields of an in-flight reply the snapshot reads. */
export interface LiveGeneration {
  id: string;
  head?: 1 | 2 | null;
  text?: string;
  status: string;
  startedAt?: number;
}

export interface LiveSnapshotInput {
  now: number;
  build: string;
  settings: { model: string; webSearch: string; codexMode: string; primaryArtifacts: boolean; secondaryArtifacts: boolean };
  /** Per chat id, its replies in queue order, chats in the order of the in-memory map. */
  generations: Iterable<readonly [string, readonly LiveGeneration[]]>;
  chat: (id: string) => { title: string; model?: string } | undefined;
  committed: (generationId: string) => boolean;
  /** The raw text streamed so far for a reply, when it has a journal. */
  journal: (generationId: string) => string | undefined;
  events: readonly AppEvent[];
}

export interface LiveEntry {
  convId: string;
  genId: string;
  convTitle?: string;
  head: 1 | 2 | null;
  model: string;
  status: string;
  committed: boolean;
  estTokens: number;
  elapsedMs: number | null;
  journalChars: number;
  journalText?: string;
}

export interface LiveSnapshot {
  ts: number;
  iso: string;
  build: string;
  model: string;
  settings: { webSearch: string; codexMode: string; primaryArtifacts: boolean; secondaryArtifacts: boolean };
  activeCount: number;
  active: LiveEntry[];
  recentEvents: AppEvent[];
}

/** Characters divided by 4, rounded up, of the reply without its thinking (all of it when nothing else is left). */
function estimatedTokens(text: string): number {
  const visible = splitThinking(text).content;
  return Math.ceil((visible || text).length / 4);
}

function entry(input: LiveSnapshotInput, convId: string, g: LiveGeneration): LiveEntry {
  const chat = input.chat(convId);
  const journal = input.journal(g.id);
  return {
    convId,
    genId: g.id,
    ...(chat ? { convTitle: chat.title } : {}),
    head: g.head ?? null,
    model: chat?.model || input.settings.model,
    status: g.status,
    committed: input.committed(g.id),
    estTokens: estimatedTokens(g.text ?? ''),
    elapsedMs: typeof g.startedAt === 'number' ? input.now - g.startedAt : null,
    journalChars: journal?.length ?? 0,
    ...(journal !== undefined ? { journalText: journal.slice(-JOURNAL_TEXT_MAX) } : {}),
  };
}

/** The snapshot in its fixed key order. */
export function buildLiveSnapshot(input: LiveSnapshotInput): LiveSnapshot {
  const active: LiveEntry[] = [];
  for (const [convId, list] of input.generations) for (const g of list) active.push(entry(input, convId, g));
  const s = input.settings;
  return {
    ts: input.now,
    iso: new Date(input.now).toISOString(),
    build: input.build,
    model: s.model,
    settings: {
      webSearch: s.webSearch,
      codexMode: s.codexMode,
      primaryArtifacts: s.primaryArtifacts,
      secondaryArtifacts: s.secondaryArtifacts,
    },
    activeCount: active.length,
    active,
    recentEvents: input.events.slice(-SNAPSHOT_EVENTS),
  };
}
