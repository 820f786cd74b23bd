// The rules of a reply's layer strip and its connection indicator: which
// layers have data, how the liveness of a stream reads, and the rows of the
// record and of a wire call's summary.

import type { Message } from '../../storage/records';
import type { WireSummary } from '../../providers/wire-summary';
import type { WireTrace } from '../../providers/wire-trace';

export type LayerKey = 'thinking' | 'decisions' | 'passes' | 'record' | 'wire' | 'raw';

export const LAYER_TABS: readonly { key: LayerKey; icon: string; label: string; hint: string }[] = [
  { key: 'thinking', icon: '💭', label: 'Thinking', hint: "The model's thinking, live as it streams" },
  { key: 'decisions', icon: '🧭', label: 'Decisions', hint: 'Every automatic decision the app made on this turn, who made it, and how sure' },
  { key: 'passes', icon: '♻', label: 'Retries', hint: 'Earlier attempts that were superseded, kept verbatim' },
  { key: 'record', icon: '🧾', label: 'Record', hint: 'Every saved field of this turn: timing, tokens, host, cost' },
  { key: 'wire', icon: '🔌', label: 'Wire', hint: 'The request as sent and every raw line received, with arrival times' },
  { key: 'raw', icon: '⌗', label: 'Raw', hint: 'The reply exactly as it came back, tags and all' },
];

export interface LayerData {
  thinking?: string;
  decisions: readonly unknown[];
  passes: readonly string[];
  hasRecord: boolean;
  wireId?: string;
  raw: string;
  live: boolean;
}

export function layerEmpty(key: LayerKey, d: LayerData): boolean {
  switch (key) {
    case 'thinking':
      return !d.thinking;
    case 'decisions':
      return d.decisions.length === 0;
    case 'passes':
      return d.passes.length === 0;
    case 'record':
      return !d.hasRecord;
    case 'wire':
      return !d.wireId;
    case 'raw':
      return !d.raw;
  }
}

export function tabText(key: LayerKey, d: LayerData): string {
  const tab = LAYER_TABS.find((t) => t.key === key)!;
  const count = key === 'passes' && d.passes.length ? ` ${d.passes.length}` : key === 'decisions' && d.decisions.length ? ` ${d.decisions.length}` : '';
  return `${tab.icon} ${tab.label}${count}${key === 'thinking' && d.live && d.thinking ? ' •' : ''}`;
}

/** Whole panel state per turn, kept while the program runs so a stored reply opens where its live view was left. */
export const panelMemory = new Map<string, { open: boolean; tab: LayerKey }>();

// Stream liveness

export interface LivenessInput {
  startedAt?: number;
  lastSignalAt?: number;
  lastDeltaAt?: number;
  lastKeepaliveAt?: number;
  keepalives?: number;
  host?: string;
}

export const secondsText = (ms: number) => (ms < 10_000 ? `${(ms / 1000).toFixed(1)}s` : `${Math.floor(ms / 1000)}s`);

export function liveness(i: LivenessInput, now: number): { state: 'wait' | 'stream' | 'hold' | 'silent'; text: string } | undefined {
  if (i.startedAt === undefined) return undefined;
  const host = i.host ? ` · ${i.host}` : '';
  const sinceStart = now - i.startedAt;
  if (i.lastSignalAt === undefined) return { state: sinceStart > 20_000 ? 'silent' : 'wait', text: `waiting for the first byte · ${secondsText(sinceStart)}${host}` };
  const sinceSignal = now - i.lastSignalAt;
  if (i.lastDeltaAt !== undefined && now - i.lastDeltaAt <= 4_000) return { state: 'stream', text: `streaming · ${secondsText(sinceStart)}${host}` };
  if (sinceSignal < 30_000) {
    const n = i.keepalives ?? 0;
    const alive = n ? ` · ${n} keep-alive${n > 1 ? 's' : ''}` : '';
    const latest = n && i.lastKeepaliveAt !== undefined ? ` (latest ${secondsText(now - i.lastKeepaliveAt)} ago)` : '';
    return { state: 'hold', text: `host working, no text yet · last signal ${secondsText(sinceSignal)} ago${alive}${latest}${host}` };
  }
  return { state: 'silent', text: `nothing received for ${secondsText(sinceSignal)}${host}` };
}

// The record of a stored reply

const shown = (v: unknown): string => (v === undefined || v === null || v === '' ? '—' : String(v));

export function recordRows(m: Message): [string, string][] {
  const nudge = m.nudge ? (m.nudge.produced ? `${m.nudge.reason} · produced ${m.nudge.tokens ?? '?'} tok` : `${m.nudge.reason} · PRODUCED NOTHING`) : undefined;
  return [
    ['id', m.id],
    ['head', m.head],
    ['model', m.model],
    ['host (reported by OpenRouter)', m.host],
    ['generation id', m.generationId],
    ['host finish reason (native)', m.nativeFinishReason],
    ['reasoning kinds received', m.reasoningKinds?.join(', ')],
    ['keep-alive signals', m.keepalives],
    ['thinking level ignored by host', m.thinkingLevelIgnored],
    ['wire record id (this device)', m.wireId],
    ['tokens out', m.tokensOut],
    ['tokens thinking', m.tokensThinking],
    ['prompt tokens', m.promptTokens],
    ['cached tokens', m.cachedTokens],
    ['cost usd', m.costUsd],
    ['gen ms', m.genMs],
    ['thinking ms', m.thinkingMs],
    ['ttft ms', m.ttftMs],
    ['max gap ms', m.maxGapMs],
    ['bytes in', m.bytesIn],
    ['started at', m.startedAt !== undefined ? new Date(m.startedAt).toISOString() : undefined],
    ['truncated', m.truncated],
    ['interrupted', m.interrupted],
    ['thinking only (no reply written)', m.thinkingOnly],
    ['runaway-thinking alert fired at (chars)', m.thinkWarned],
    ['recall passes', m.recallPasses],
    ['recall tokens', m.recallTokens],
    ['searched', m.searched],
    ['citations', m.citations?.length],
    ['artifacts written', m.artifactsInline?.map((a) => a.name).join(', ')],
    ['artifacts saved via', m.artifactVia],
    ['superseded passes', m.priorPasses?.length],
    ['auto-continue nudge', nudge],
    ['cache warning', m.cacheWarn],
    ['content chars', m.content.length],
    ['raw chars', m.raw?.length],
    ['raw differs from content', m.raw !== undefined && m.raw !== m.content],
  ].map(([label, value]) => [label as string, shown(value)]);
}

// A wire call's summary

export const msText = (ms: number | undefined) => (ms === undefined ? '—' : ms < 1000 ? `${Math.round(ms)}ms` : `${(ms / 1000).toFixed(2)}s`);

export function wireSummaryRows(trace: WireTrace, s: WireSummary): [string, string][] {
  const keepalives = s.keepalives.length ? `${s.keepalives.length} at ${s.keepalives.slice(0, 8).map(msText).join(', ')}${s.keepalives.length > 8 ? ', …' : ''}` : 'none';
  const frames = `${s.frames}${s.unparsed ? ` (+${s.unparsed} unparseable, kept below)` : ''} · ${(trace.bytes / 1024).toFixed(1)} KB${trace.droppedLines ? ` · ⚠ ${trace.droppedLines} lines over the size cap were not stored` : ''}`;
  return [
    ['attempts', `${s.attempts}${s.attempts > 1 ? ' (earlier ones were rejected and resent — each is below)' : ''}`],
    ['HTTP status', s.status === undefined ? '—' : String(s.status)],
    ['headers after', msText(s.headersAtMs)],
    ['first byte', msText(s.firstByteMs)],
    ['first thinking', msText(s.firstReasoningMs)],
    ['first answer text', msText(s.firstContentMs)],
    ['last byte', msText(s.lastByteMs)],
    ['longest silence', `${msText(s.longestGapMs)}${s.longestGapEndsMs !== undefined ? ` (ended at ${msText(s.longestGapEndsMs)})` : ''}`],
    ['keep-alives', keepalives],
    ['delivery', s.burst ? '⚠ held back upstream, then sent in a burst' : 'streamed'],
    ['host(s)', s.hosts.length ? s.hosts.join(', ') : '—'],
    ['generation id', s.generationId ?? '—'],
    ['reasoning kinds', s.reasoningKinds.length ? s.reasoningKinds.join(', ') : '—'],
    ['frames', frames],
  ];
}

