import { useMemo, useState, useSyncExternalStore } from 'react';
import { useSecondClock } from '../../ui/second-clock';
import { registeredPanels } from '../../ui/panels';
import { deviceId } from '../../ui/page-helpers';
import type { FrameStore } from '../../store/frame-store';
import { useFrameSelect, useQuietFrame } from '../../store/use-frame';
import type { Conversation } from '../../storage/records';
import { modelLabel } from '../../models/catalogue';
import { windowChatOf } from '../generation/window-road';
import { resolveUsableModel } from '../../models/usable-model';
import './cache-bars.css';
import { nextSendContext } from './next-context';
import {
  cacheChipText,
  cacheRowFigures,
  chatCostText,
  countdown,
  otherWarmModels,
  shownCacheWarning,
  type CacheRowFigures,
} from './stats-rules';

/** "context ~n / window (p%) · cost this chat · generating…" under the transcript. */
export function StatsBar({ store, chat, draft }: { store: FrameStore; chat: Conversation | undefined; draft: string }) {
  const state = useQuietFrame(store);
  const fill = nextSendContext(state, chat, draft);
  const generating = useFrameSelect(store, (s) => (chat ? s.generations[chat.id]?.length ?? 0 : 0) > 0);
  // Summed once per change of the chat or its prices, not walked again at every keystroke.
  const cost = useMemo(() => (chat ? chatCostText(chat.messages, state.liveModels) : undefined), [chat?.messages, state.liveModels]);
  if (!chat) return null;
  if (!chat.messages.length && !generating) return null;
  const parts = [
    fill && (
      <span key="ctx" title="Estimated context for your next send: retained messages including the latest reply, instructions, included references, and your draft. Excludes hidden thinking. Image tokens and results fetched during the next turn may add more; this is a text-based estimate, not billed usage.">
        context ~{fill.tokens.toLocaleString()} / {fill.window.toLocaleString()} ({fill.pct}%)
      </span>
    ),
    cost && (
      <span key="cost" title="Estimated spend on this chat (input + output)">
        {cost}
      </span>
    ),
    generating && <span key="gen">generating…</span>,
  ].filter(Boolean);
  if (!parts.length) return null;
  return <div className="stats-bar">{parts.flatMap((p, i) => (i ? [<span key={`sep${i}`}> · </span>, p] : [p]))}</div>;
}

const CACHE_TIP = (f: CacheRowFigures) =>
  `ESTIMATE (providers don't expose real TTLs). Size-tiered: this chat's ~${f.prompt.toLocaleString()}-token context is on the ${f.ttl}-min tier. Counts down from the last request that carried this chat's prefix; every send resets it. Cold = the next send likely re-processes the full context at full input price. Tune the tier minutes in Control Center → ⚡ Cache.`;

/** The cache-miss warning and the cache row of the selected chat, with its keep-warm and auto-compact switches. */
export function CacheBars({ store, chat }: { store: FrameStore; chat: Conversation | undefined }) {
  const state = useQuietFrame(store);
  const windowChat = chat ? windowChatOf(store) : undefined;
  const keepWarm = windowChat?.keepWarm;
  useSyncExternalStore(keepWarm?.subscribe ?? noSubscribe, keepWarm?.version ?? zero);
  const [, setDismissed] = useState(0);
  const model = chat ? resolveUsableModel(state.settings, chat.model) : '';
  const probe = chat ? cacheRowFigures(chat, model, deviceId(), state.settings, undefined, Date.now()) : undefined;
  const now = useSecondClock(!!probe?.fresh || (!!chat && keepWarm?.warmUntil(chat.id) !== undefined));
  if (!chat || !windowChat || !keepWarm) return null;
  const live = state.liveModels.find((m) => m.id === model);
  const figures = cacheRowFigures(chat, model, deviceId(), state.settings, live, now);
  const warning = shownCacheWarning(chat.messages, windowChat.cacheNotes.dismissed());
  const hours = state.settings.keepWarmHours;
  const warmUntil = keepWarm.warmUntil(chat.id);
  const armed = keepWarm.compactArmed(chat.id);
  return (
    <>
      {warning && (
        <div className="cache-warning" role="status">
          <span className="cache-warning-head">⚠ Cache miss detected on the last reply</span>
          <span className="cache-warning-detail" title={warning.cacheWarn}>
            {warning.cacheWarn}
          </span>
          <button
            type="button"
            className="cache-warning-dismiss"
            aria-label="Dismiss cache miss warning"
            onClick={() => {
              windowChat.cacheNotes.dismissWarning(warning.id);
              setDismissed((n) => n + 1);
            }}
          >
            ×
          </button>
        </div>
      )}
      {figures && (
        <div className="cache-row">
          <span className={`cache-chip ${figures.fresh ? 'fresh' : 'cold'}`} title={CACHE_TIP(figures)}>
            {cacheChipText(figures)}
          </span>
          {otherWarmModels(chat, model, deviceId(), state.settings, now).map((m) => (
            <span
              key={m.model}
              className="cache-chip fresh other"
              title={`${modelLabel(m.model)} still has this chat's prefix cached, estimated ~${Math.floor(m.left / 60_000)} min left. Switching back inside that window re-uses everything up to the point the two models' contexts diverged — you pay full input only for what was written while you were away.`}
            >
              ⚡ {modelLabel(m.model)} ~{countdown(m.left)}
            </span>
          ))}
          {figures.coldExtra !== undefined && figures.coldExtra >= 0.01 && (
            <span className="cache-chip extra">
              +${figures.coldExtra.toFixed(2)} {figures.fresh ? 'if it expires' : 'next send'}
              <span className="cache-help" tabIndex={0} aria-label="Why this costs extra" data-tip={COLD_EXTRA_TIP}>
                ?
              </span>
            </span>
          )}
          {registeredPanels.control && (
            <button type="button" className="cache-chip tier" title="Tune the size-tier minutes and see the full cache/keep-warm picture" onClick={() => { store.setControlTab('cache'); store.setSidePanel('control'); }}>
              {figures.ttl}m tier · tune ⧉
            </button>
          )}
          <button
            type="button"
            className={`cache-switch${warmUntil !== undefined ? ' on' : ''}`}
            title={
              warmUntil !== undefined
                ? `Keep-warm is ON until ${new Date(warmUntil).toLocaleTimeString()} — an auto-ping fires ~15s before each estimated expiry. Click to turn off. Disarms itself if the app misses a window (e.g. the machine slept) or on restart.`
                : `Auto-ping this chat ~15s before each estimated cache expiry for the next ${hours}h (duration in ⚙ Control). Each ping is a tiny request whose reply is discarded; on a cache hit it costs a fraction of the prefix. Turns itself off after the window, on restart, or if a re-warm window is missed.`
            }
            onClick={() => keepWarm.toggleWarm(chat.id)}
          >
            {warmUntil !== undefined ? `🔥 warm ${Math.max(1, Math.ceil((warmUntil - now) / 60_000))}m left` : `🔥 keep warm ${hours}h`}
          </button>
          <button
            type="button"
            className={`cache-switch${armed ? ' on' : ''}`}
            title={armed ? AUTO_COMPACT_ARMED_TIP : AUTO_COMPACT_TIP}
            onClick={() => keepWarm.toggleCompact(chat.id)}
          >
            {armed ? '🗜 auto-compact armed' : '🗜 compact @ expiry'}
          </button>
        </div>
      )}
    </>
  );
}

const noSubscribe = () => () => undefined;
const zero = () => 0;

const COLD_EXTRA_TIP =
  'While the countdown runs, re-sending this conversation is discounted. After it, the next message pays full price. Compacting before it expires saves the most.';
const AUTO_COMPACT_ARMED_TIP =
  'Auto-compact is ARMED: when the cache estimate drops under a minute (and nothing is generating), this chat compacts ONCE automatically — compacting re-reads the whole context, so doing it while the prefix is still cached costs a fraction of doing it cold. Click to disarm.';
const AUTO_COMPACT_TIP =
  "Arm a one-shot auto-compaction that fires just before the cache estimate expires — compaction re-reads the whole context, so it's far cheaper while the prefix is still cached. Fires once, then disarms. (If keep-warm is also on, the cache never nears expiry, so this stays dormant.)";
