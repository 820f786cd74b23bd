// What a wire trace says about its last attempt: timing, gaps, keep-alives,
// hosts and a per-field census of the events.

import { asObject, collectReasoningKinds } from './json-read';
import { eventData } from './sse-lines';
import type { WireTrace } from './wire-trace';

export interface WireFieldStat {
  path: string;
  n: number;
  filled: number;
  firstMs?: number;
  lastMs?: number;
  sample?: string;
}

export interface WireSummary {
  attempts: number;
  status?: number;
  headersAtMs?: number;
  firstByteMs?: number;
  lastByteMs?: number;
  keepalives: number[];
  frames: number;
  unparsed: number;
  longestGapMs: number;
  longestGapEndsMs?: number;
  generationId?: string;
  hosts: string[];
  firstReasoningMs?: number;
  firstContentMs?: number;
  reasoningKinds: string[];
  fields: WireFieldStat[];
  burst: boolean;
}

const BURST_WINDOW_MS = 250;
const LATE_FIRST_LINE_MS = 20_000;
const SAMPLE_MAX = 80;

const hasText = (v: unknown) => typeof v === 'string' && v !== '';

function walkLeaves(value: unknown, path: string, visit: (path: string, leaf: unknown) => void): void {
  if (Array.isArray(value)) {
    for (const item of value) walkLeaves(item, `${path}[]`, visit);
  } else if (value && typeof value === 'object') {
    for (const [k, v] of Object.entries(value)) walkLeaves(v, path ? `${path}.${k}` : k, visit);
  } else {
    visit(path, value);
  }
}

export function analyzeWireTrace(trace: WireTrace): WireSummary {
  const attempt = trace.attempts[trace.attempts.length - 1];
  const lines = attempt?.lines ?? [];
  const summary: WireSummary = {
    attempts: trace.attempts.length,
    status: attempt?.status,
    headersAtMs: attempt?.headersAtMs,
    firstByteMs: lines[0]?.t,
    lastByteMs: lines[lines.length - 1]?.t,
    keepalives: [],
    frames: 0,
    unparsed: 0,
    longestGapMs: 0,
    hosts: [],
    reasoningKinds: [],
    fields: [],
    burst: false,
  };
  const fields = new Map<string, WireFieldStat>();
  let previous = attempt?.headersAtMs ?? 0;
  for (const { t, line } of lines) {
    const gap = t - previous;
    if (gap > summary.longestGapMs) {
      summary.longestGapMs = gap;
      summary.longestGapEndsMs = t;
    }
    previous = t;
    if (line.startsWith(':')) {
      summary.keepalives.push(t);
      continue;
    }
    if (!line.trim().startsWith('data:')) continue;
    const data = eventData(line);
    if (data === undefined) continue;
    let event: unknown;
    try {
      event = JSON.parse(data);
    } catch {
      summary.unparsed++;
      continue;
    }
    summary.frames++;
    const e = asObject(event);
    if (!e) continue;
    if (summary.generationId === undefined && typeof e.id === 'string') summary.generationId = e.id;
    if (typeof e.provider === 'string' && !summary.hosts.includes(e.provider)) summary.hosts.push(e.provider);
    const delta = asObject(asObject(Array.isArray(e.choices) ? e.choices[0] : undefined)?.delta);
    if (delta) {
      // Only text counts: real streams carry `content: ""` beside reasoning and `reasoning: null` beside content.
      if (summary.firstReasoningMs === undefined && (hasText(delta.reasoning) || hasText(delta.reasoning_content))) summary.firstReasoningMs = t;
      if (summary.firstContentMs === undefined && hasText(delta.content)) summary.firstContentMs = t;
      collectReasoningKinds(delta.reasoning_details, summary.reasoningKinds);
    }
    walkLeaves(e, '', (path, leaf) => {
      let stat = fields.get(path);
      if (!stat) {
        stat = { path, n: 0, filled: 0 };
        fields.set(path, stat);
      }
      stat.n++;
      if (leaf === null || leaf === undefined || leaf === '') return;
      stat.filled++;
      stat.firstMs ??= t;
      stat.lastMs = t;
      stat.sample ??= String(leaf).slice(0, SAMPLE_MAX);
    });
  }
  summary.fields = [...fields.values()];
  const r = summary.firstReasoningMs;
  if (r !== undefined) {
    const c = summary.firstContentMs;
    const heldBack = c !== undefined && r >= c - BURST_WINDOW_MS;
    const lateStart = summary.firstByteMs !== undefined && summary.firstByteMs - (attempt?.headersAtMs ?? 0) > LATE_FIRST_LINE_MS;
    summary.burst = heldBack || lateStart;
  }
  return summary;
}
