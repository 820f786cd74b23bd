// The last reply's rows, its cost split, the live meter of a running reply and
// the performance grid: texts over the shared speed and cost figures.

import { chatAvgDecode, decodeRate, duration } from '../store/cache-figures';
import type { Generation } from '../store/frame-store';
import type { LiveModel } from '../models/catalogue';
import type { HostPin } from '../providers/dispatcher';
import { costBreakdown, messageCostUsd } from '../providers/usage-cost';
import { formatCost, formatCount } from '../common/format';
import { estimateTokens } from '../common/text-measure';
import type { Conversation, Message } from '../storage/records';
import type { Row } from './cache-view';

export const STALL_AFTER_MS = 1_500;
export const RATE_AFTER_MS = 250;
export const BAD_GAP_MS = 2_000;
export const BAD_STALL_MS = 3_000;

/** The latest assistant reply that is not a keep-warm ping. */
export const lastReplyOf = (chat: Conversation): Message | undefined =>
  [...chat.messages].reverse().find((m) => m.role === 'assistant' && !m.ping);

export const rateText = (rate: number | undefined) => (rate === undefined ? '—' : `${rate.toFixed(1)} tok/s`);

export const SENT_TIP = 'Prompt size of the last request. This is also the floor for your next send — context only grows until you compact.';
export const READ_TIP =
  'What the provider actually served from cache on the last request — a reported number, not an estimate. Zero is normal on the send that WRITES the cache.';
export const WROTE_TIP = 'Output the last reply produced, and the reasoning tokens it spent getting there.';
export const TTFT_TIP = 'Time to first token — queue / cold-start / prefill before any output';
export const SPEED_TIP =
  'Decode rate of the last reply once it started producing output — thinking time is EXCLUDED from this figure. On a reply that spent most of its wall clock reasoning, this number describes only the sliver where text was being written, which is why it can read far faster than the live meter did.';
export const COST_TIP =
  'Saved reply cost when available. A ~ marks a fallback estimate from recorded tokens and current model rates; provider extras may differ. Chat totals marked known exclude replies with unavailable costs.';

export function lastReplyRows(m: Message, window: number | undefined, live: readonly LiveModel[], chatCost: string | undefined): Row[] {
  const rows: Row[] = [];
  if (m.promptTokens !== undefined) {
    const pct = window ? Math.min(100, Math.round((m.promptTokens / window) * 100)) : undefined;
    rows.push({
      label: 'Sent',
      value: window ? `${formatCount(m.promptTokens)} / ${formatCount(window)}` : formatCount(m.promptTokens),
      ...(pct !== undefined ? { note: `${pct}% of window` } : {}),
      tip: SENT_TIP,
    });
  }
  if (m.cachedTokens !== undefined && m.promptTokens !== undefined) {
    rows.push({ label: 'Read from cache', value: `${formatCount(m.cachedTokens)} / ${formatCount(m.promptTokens)}`, note: 'reported', tip: READ_TIP });
  }
  if (m.tokensOut !== undefined) {
    rows.push({
      label: 'Wrote',
      value: `${formatCount(m.tokensOut)} out`,
      ...(m.tokensThinking ? { note: `~${formatCount(m.tokensThinking)} thinking` } : {}),
      tip: WROTE_TIP,
    });
  }
  rows.push({ label: 'Speed', value: rateText(decodeRate(m)), note: `first token ${duration(m.ttftMs)}`, noteTip: TTFT_TIP, tip: SPEED_TIP });
  const cost = messageCostUsd(m, live);
  const saved = m.costUsd !== undefined && !m.costEstimated;
  rows.push({
    label: 'Cost',
    value: cost === undefined ? 'Unavailable' : `${saved ? '' : '~'}${formatCost(cost)}`,
    note: chatCost && chatCost !== 'Cost unavailable' ? chatCost : 'Chat cost unavailable',
    tip: COST_TIP,
  });
  return rows;
}

export interface SplitItem {
  text: string;
  tip: string;
}

export const SPLIT_TIP =
  'Estimated token costs for this reply, including thinking. Saved rates are used when available. Other / rate difference reconciles these estimates to the reported total; it can include search fees or different host rates.';

/** A split amount with its sign: a negative one reads "−" and its size, never "$0". */
const signed = (usd: number) => (usd < 0 ? `−${formatCost(-usd)}` : `+${formatCost(usd)}`);

export function costSplitItems(m: Message, live: LiveModel | undefined): SplitItem[] | undefined {
  const split = costBreakdown(m, live);
  if (!split) return undefined;
  const items: SplitItem[] = [
    { text: `cache ${formatCost(split.cache)}`, tip: 'Prompt tokens served from cache, billed at the cached rate' },
    { text: `in ${formatCost(split.in)}`, tip: 'Prompt tokens NOT in the cache, billed at the full input rate — this is what compacting and keep-warm shrink' },
    { text: `out + thinking ${formatCost(split.out)}`, tip: 'All completion tokens, including billed thinking, at the output rate' },
  ];
  if (split.other !== undefined && Math.abs(split.other) >= 0.000001) {
    items.push({
      text: `Other / rate difference ${signed(split.other)}`,
      tip: 'Reported total minus estimated tokens and extra calls. May include search fees, host-rate differences or other provider adjustments; not an itemized search charge.',
    });
  }
  if (m.searched || m.webSearchRequests) {
    const n = m.webSearchRequests;
    items.push({
      text: n ? `Web: ${n} ${n === 1 ? 'search' : 'searches'}` : 'Web: used · fee not itemized',
      tip: 'Provider-reported searches for the final request, when available. Citations are not a search count.',
    });
  }
  if (split.extra > 0) {
    items.push({
      text: `+ calls ${formatCost(split.extra)}`,
      tip: 'Other requests billed on this same turn: tool-call continuations (each save_artifact costs a second request), recall passes, and Answer-now continuations. cache/in/out describe only the FINAL call, so without this the total looks inflated.',
    });
  }
  return items;
}

export interface Meter {
  heading: string;
  state: string;
  stalled: boolean;
  speed: string;
  out: string;
  latency?: { first: string; gap: string; gapBad: boolean };
  serving?: { route: string; pin: string; mismatch: boolean };
}

export const IDLE_METER: Meter = { heading: '⚪ Live', state: 'idle', stalled: false, speed: '—', out: 'nothing generating' };

/** The generations a meter is drawn for: started and not pings. */
export const meteredGenerations = (list: readonly Generation[]) => list.filter((g) => !g.ping && g.startedAt !== undefined);

/** One running reply as measured from its stream at `now`; `pin` is the chat model's host pin. */
export function liveMeter(g: Generation, pin: HostPin | undefined, now: number): Meter {
  const since = g.lastDeltaAt === undefined ? undefined : now - g.lastDeltaAt;
  const stalled = since !== undefined && since > STALL_AFTER_MS;
  const out = g.completionTokens ?? estimateTokens(g.text ?? '');
  const running = g.firstDeltaAt === undefined ? 0 : now - g.firstDeltaAt;
  const route = g.routeHost?.trim();
  const mismatch = !!(pin && route && route.toLowerCase() !== pin.host.toLowerCase());
  return {
    heading: `🟢 Live${g.head ? ` · head ${g.head}` : ''}`,
    state: stalled ? `stalled ${(since! / 1000).toFixed(1)}s` : 'streaming',
    stalled,
    speed: running > RATE_AFTER_MS && out > 0 ? rateText(out / (running / 1000)) : '—',
    out: `${formatCount(out)} out so far`,
    latency: {
      first: `first token ${duration(g.firstDeltaAt !== undefined && g.startedAt !== undefined ? g.firstDeltaAt - g.startedAt : undefined)}`,
      gap: `worst gap ${duration(g.liveMaxGapMs)}`,
      gapBad: (g.liveMaxGapMs ?? 0) > BAD_GAP_MS,
    },
    serving: {
      route: route || '—',
      pin: pin ? `pinned ${pin.host}${mismatch ? ' — MISMATCH' : ''}` : 'no pin — OpenRouter picks',
      mismatch,
    },
  };
}

export interface GridItem {
  label: string;
  value: string;
  tip?: string;
  bad?: boolean;
}

/** The performance grid of a reply that has `genMs`. */
export function performanceGrid(m: Message, chat: Conversation): GridItem[] {
  const genMs = m.genMs ?? 0;
  const thinking = m.tokensThinking ?? 0;
  const items: GridItem[] = [
    {
      label: 'Decode rate',
      value: rateText(decodeRate(m)),
      tip: 'Answer tokens per second, measured over the time the model was WRITING — thinking time is excluded from the denominator. Read it next to Thinking share below: a fast decode rate on a mostly-thinking reply is true and misleading at once.',
    },
    {
      label: 'Thinking share',
      value: `${genMs > 0 ? Math.round(((m.thinkingMs ?? 0) / genMs) * 100) : 0}% of ${duration(m.genMs)}${thinking ? ` · ${formatCount(thinking)} reasoning tok billed as output` : ''}`,
      tip: 'How much of this reply went to reasoning you never see — as a share of wall-clock time, plus the reasoning tokens billed. Reasoning bills as output, so a high share here is where the money went.',
    },
    { label: 'Time-to-first-token', value: duration(m.ttftMs), tip: TTFT_TIP },
    {
      label: 'Longest stall',
      value: duration(m.maxGapMs),
      tip: 'Longest pause between chunks — a big value means a stall/throttle mid-stream',
      bad: (m.maxGapMs ?? 0) > BAD_STALL_MS,
    },
  ];
  if (m.thinkingMs) items.push({ label: 'Thinking time', value: duration(m.thinkingMs) });
  items.push(
    { label: 'Input tokens', value: m.promptTokens === undefined ? '—' : formatCount(m.promptTokens), tip: 'Tokens in the request sent to the model this turn (the whole context).' },
    { label: 'Output · answer', value: m.tokensOut === undefined ? '—' : formatCount(m.tokensOut), tip: 'Tokens in the visible answer (excludes any hidden reasoning).' },
  );
  if (thinking) {
    items.push(
      {
        label: 'Output · thinking',
        value: `~${formatCount(thinking)}`,
        tip: 'Reasoning tokens — generated AND billed, even when the thinking is hidden. Split from the answer by text length, so approximate unless the reply was auto-continued.',
      },
      { label: 'Output · total billed', value: formatCount((m.tokensOut ?? 0) + thinking), tip: 'Answer + thinking — the total output you\'re billed for.' },
    );
  }
  if (m.costUsd !== undefined && !m.costEstimated) {
    items.push({
      label: 'Cost · this reply',
      value: formatCost(m.costUsd),
      tip: "Venice's authoritative billed cost for this reply — input + all output (incl. thinking) + any superseded recall pass + any web-search fee.",
    });
  }
  if (m.recallPasses) {
    items.push({
      label: 'Recall overhead',
      value: `${m.recallPasses} ${m.recallPasses === 1 ? 'pass' : 'passes'} · +${formatCount(m.recallTokens ?? 0)} tok`,
      bad: true,
      tip: "An on-demand artifact was <recall>'d: the first pass (which only emitted the recall tag) was billed too — you paid its full prompt. This is the extra tokens that pass cost on top of the answer. Advanced Index cards avoid it by answering without recalling.",
    });
  }
  items.push({
    label: 'Data received',
    value: m.bytesIn === undefined ? '—' : `${(m.bytesIn / 1024).toFixed(1)} KB`,
    tip: 'Bytes received over the stream — confirms real data flowed, not a frozen app',
  });
  const avg = chatAvgDecode(chat);
  if (avg) items.push({ label: 'Chat avg decode', value: `${rateText(avg.rate)} (${avg.count} ${avg.count === 1 ? 'turn' : 'turns'})` });
  return items;
}
