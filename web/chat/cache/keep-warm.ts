// Keep-warm windows and auto-compact arming, in this window's memory only: every
// 5 s while any is armed, each armed chat is pinged ~15 s before its estimated
// cache expiry (or, while it is replying, its last request replayed), and an
// armed selected chat compacts once just before its cache expires.

import { lastPrompt, lastSend, ttlMin } from '../../store/cache-figures';
import type { FrameStore } from '../../store/frame-store';
import type { Conversation } from '../../storage/records';
import type { Settings } from '../../storage/settings';

export const KEEP_WARM_TICK_MS = 5_000;
export const REWARM_LEAD_MS = 15_000;
export const MISSED_AFTER_MS = 30_000;
export const AUTO_COMPACT_LEAD_MS = 60_000;
/** Failed replays one keep-warm window may make before it stops replaying. */
export const MAX_FAILED_REPLAYS = 3;
export const MISSED_TEXT = 'missed the re-warm window (>30s late) — cache likely cold, no ping sent to confirm';

export const keepWarmSpanMs = (hours: number) => Math.max(0.25, hours) * 3_600_000;

type Tiers = Pick<Settings, 'keepWarmTier1Min' | 'keepWarmTier2Min' | 'keepWarmTier3Min' | 'model'>;

/** The chat's estimated cache lifetime in ms, at least a minute. */
const cacheLifeMs = (chat: Conversation, settings: Tiers) => Math.max(1, ttlMin(chat.model || settings.model, lastPrompt(chat)?.tokens ?? 0, settings).minutes) * 60_000;

/** Ms left on the chat's cache estimate for keep-warm; none for a chat never sent. Another device's send counts as long past. */
export function warmLeft(chat: Conversation, deviceId: string, settings: Tiers, now: number): number | undefined {
  if (chat.lastApiAt === undefined) return undefined;
  const anchor = chat.lastApiDevice === undefined || chat.lastApiDevice === deviceId ? chat.lastApiAt : 0;
  return anchor + cacheLifeMs(chat, settings) - now;
}

export type WarmStep = 'wait' | 'ping' | 'replay' | 'missed';

/** What one tick does for an armed chat with this much left. */
export function warmStep(left: number, busy: boolean, replaying: boolean): WarmStep {
  if (busy) return left <= REWARM_LEAD_MS && !replaying ? 'replay' : 'wait';
  if (left <= -MISSED_AFTER_MS) return 'missed';
  return left <= REWARM_LEAD_MS ? 'ping' : 'wait';
}

export interface KeepWarmDeps {
  deviceId(): string;
  sendCachePing(chatId: string): boolean;
  /** True when the replay landed. */
  replay(chatId: string): Promise<boolean>;
  isReplaying(chatId: string): boolean;
  noteMissed(chatId: string, detail: string): void;
  /** The compaction of auto-compact; false when it may not run now (busy, no key). */
  autoCompact?: { ready(chatId: string): boolean; run(chatId: string): void };
  now?: () => number;
}

export function createKeepWarm(store: FrameStore, deps: KeepWarmDeps) {
  const now = deps.now ?? Date.now;
  const warmUntil = new Map<string, number>();
  const compactArmed = new Set<string>();
  // A failed replay leaves the chat's send time as it was, so every tick would
  // send it again: after a failure the chat waits one cache lifetime, and a
  // window stops replaying after a few failures.
  const replayHolds = new Map<string, { until: number; failures: number }>();
  const listeners = new Set<() => void>();
  let timer: ReturnType<typeof setInterval> | undefined;
  let version = 0;

  function changed(): void {
    version++;
    if ((warmUntil.size || compactArmed.size) && !timer) timer = setInterval(() => void tick(), KEEP_WARM_TICK_MS);
    if (!warmUntil.size && !compactArmed.size && timer) {
      clearInterval(timer);
      timer = undefined;
    }
    listeners.forEach((l) => l());
  }

  function arm(chatId: string): void {
    warmUntil.set(chatId, now() + keepWarmSpanMs(store.state.settings.keepWarmHours));
  }

  function disarm(chatId: string, reason: string): void {
    warmUntil.delete(chatId);
    replayHolds.delete(chatId);
    store.logEvent('keep_warm_off', reason);
    changed();
  }

  function tickWarm(): Promise<void>[] {
    const at = now();
    const replays: Promise<void>[] = [];
    for (const [chatId, end] of [...warmUntil]) {
      const chat = store.state.conversations.find((c) => c.id === chatId);
      if (at > end) disarm(chatId, 'keep-warm window ended');
      else if (!chat) disarm(chatId, 'chat gone');
      else {
        const left = warmLeft(chat, deps.deviceId(), store.state.settings, at);
        if (left === undefined) continue;
        const step = warmStep(left, (store.state.generations[chatId] ?? []).length > 0, deps.isReplaying(chatId));
        if (step === 'replay') replays.push(replay(chat, at));
        else if (step === 'ping') deps.sendCachePing(chatId);
        else if (step === 'missed') {
          deps.noteMissed(chatId, MISSED_TEXT);
          disarm(chatId, 'missed the re-warm window — cache likely cold');
        }
      }
    }
    return replays;
  }

  function replay(chat: Conversation, at: number): Promise<void> {
    const hold = replayHolds.get(chat.id);
    if (hold && (hold.failures >= MAX_FAILED_REPLAYS || at < hold.until)) return Promise.resolve();
    return deps.replay(chat.id).then((landed) => {
      if (landed) {
        replayHolds.delete(chat.id);
        return;
      }
      const failures = (hold?.failures ?? 0) + 1;
      const waitMs = cacheLifeMs(chat, store.state.settings);
      replayHolds.set(chat.id, { until: now() + waitMs, failures });
      store.logEvent(
        'keep_warm_hold',
        failures >= MAX_FAILED_REPLAYS
          ? `replay failed ${failures} times — no more replays in this keep-warm window`
          : `replay failed — the next one waits ${Math.round(waitMs / 60_000)}m, until the next estimated expiry`,
      );
    });
  }

  function tickCompact(): void {
    const chat = store.activeChat();
    if (!chat || !compactArmed.has(chat.id) || warmUntil.has(chat.id) || !deps.autoCompact?.ready(chat.id)) return;
    const sent = lastSend(chat, deps.deviceId());
    const prompt = lastPrompt(chat)?.tokens ?? 0;
    if (sent === undefined) return;
    const left = sent + Math.max(1, ttlMin(chat.model || store.state.settings.model, prompt, store.state.settings).minutes) * 60_000 - now();
    if (left > AUTO_COMPACT_LEAD_MS) return;
    compactArmed.delete(chat.id);
    changed();
    store.logEvent('auto_compact', left > 0 ? 'cache expiring — compacting while the prefix is still cached' : 'cache expired — compacting after the pre-expiry window was missed');
    deps.autoCompact.run(chat.id);
  }

  /** One round over the armed chats; resolves when the replays it started have landed or failed. */
  async function tick(): Promise<void> {
    const replays = tickWarm();
    tickCompact();
    await Promise.all(replays);
  }

  return {
    tick,
    warmUntil: (chatId: string) => warmUntil.get(chatId),
    toggleWarm(chatId: string): void {
      if (warmUntil.has(chatId)) {
        warmUntil.delete(chatId);
        replayHolds.delete(chatId);
      } else arm(chatId);
      changed();
    },
    /** Every non-ping start on an armed chat moves its window on. */
    generationStarted(chatId: string, ping: boolean | undefined): void {
      if (ping || !warmUntil.has(chatId)) return;
      arm(chatId);
      changed();
    },
    compactArmed: (chatId: string) => compactArmed.has(chatId),
    toggleCompact(chatId: string): void {
      if (!compactArmed.delete(chatId)) compactArmed.add(chatId);
      changed();
    },
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    version: () => version,
    stop(): void {
      warmUntil.clear();
      replayHolds.clear();
      compactArmed.clear();
      changed();
    },
  };
}

export type KeepWarm = ReturnType<typeof createKeepWarm>;
