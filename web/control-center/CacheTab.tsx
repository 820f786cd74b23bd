import type { ColdEntry } from '../store/cache-records';
import type { StudyStats } from '../chat/sizing/scope-study';
import type { Settings } from '../storage/settings';
import { BIG_CONTEXT_TOKENS, tierName } from './cache-view';
import { coldEntryLine, shownColdLog, studyLine } from './cold-log-view';
import { NumberInput } from './fields';

const HOURS_TIP =
  "How long the composer's 🔥 keep-warm button stays armed: auto-pings fire ~15s before each estimated cache expiry until this many hours pass. It also disarms on app restart or if a re-warm window is missed.";

interface Props {
  settings: Settings;
  setNumber(key: 'keepWarmHours' | 'keepWarmTier1Min' | 'keepWarmTier2Min' | 'keepWarmTier3Min', value: number): void;
  /** The selected chat's last prompt and ttl while keep-warm is armed on it. */
  armed?: { ttl: number; prompt: number };
  prompt?: number;
  compactNow: { run(): void; disabled: boolean; running: boolean };
  exportDiagnostics: { run(): void; done: boolean };
  coldLog: readonly ColdEntry[];
  clearColdLog(): void;
  study?: { stats: StudyStats; exportStudy(): void; deleteStudy(): void };
  now: number;
}

export function CacheTab(p: Props) {
  const s = p.settings;
  const tiers = [
    ['keepWarmTier1Min', '0–100k tokens'],
    ['keepWarmTier2Min', '100k–200k tokens'],
    ['keepWarmTier3Min', '200k+ tokens'],
  ] as const;
  return (
    <div className="cc-cache-tab">
      <label className="cc-field" title={HOURS_TIP}>
        keep warm (h) <NumberInput field="keepWarmHours" label="keep warm (h)" step={0.25} min={0.25} value={s.keepWarmHours} onStore={(v) => p.setNumber('keepWarmHours', v)} />
      </label>
      <h4>🔥 Keep-warm tiers</h4>
      <p className="cc-hint">
        While 🔥 keep warm is armed on a chat, the ping interval steps down as the chat grows — bigger caches were observed to go cold faster.
        {p.armed && ` This chat is currently armed, pinging every ${p.armed.ttl} min (${tierName(p.armed.prompt)}).`}
      </p>
      <div className="cc-tiers">
        {tiers.map(([key, label]) => (
          <label key={key} className="cc-field">
            {label} <NumberInput field={key} label={label} min={1} value={s[key]} onStore={(v) => p.setNumber(key, v)} /> min
          </label>
        ))}
      </div>
      {p.prompt !== undefined && p.prompt >= BIG_CONTEXT_TOKENS && (
        <div className="cc-warning" role="status">
          <strong>⚠ Context is over 200k tokens</strong>
          <p>
            Caches this large have a real chance of destabilizing (empirically, a 300k-token cache cliffed between 5 and 10 minutes on the one host tested). Recommended: compact — full (⌁ Compact) or partial (keep the recent window, fold the rest) — to shrink what needs to stay cached.
          </p>
          <button type="button" disabled={p.compactNow.disabled} onClick={p.compactNow.run}>
            {p.compactNow.running ? 'Compacting…' : 'Compact now'}
          </button>
        </div>
      )}
      <h4 className="cc-cold-head">
        🥶 Cache-cold log
        <button type="button" title="Download this chat's history, prompt metadata, and cache traces without API keys" onClick={p.exportDiagnostics.run}>
          {p.exportDiagnostics.done ? '✓ Exported to Downloads' : 'Export diagnostics'}
        </button>
        {p.coldLog.length > 0 && (
          <button type="button" onClick={p.clearColdLog}>
            Clear
          </button>
        )}
      </h4>
      {p.study && (
        <div className="cc-study">
          <span>{studyLine(p.study.stats)}</span>
          <button type="button" onClick={p.study.exportStudy}>
            Export
          </button>
          <button type="button" onClick={p.study.deleteStudy}>
            Delete
          </button>
        </div>
      )}
      {p.coldLog.length ? (
        <ul className="cc-cold-log">
          {shownColdLog(p.coldLog).map((e, i) => (
            <li key={`${e.ts}-${i}`}>
              <span className={`cc-badge ${e.kind}`}>{e.kind}</span> {e.detail}
              <div className="cc-note">{coldEntryLine(e, p.now)}</div>
            </li>
          ))}
        </ul>
      ) : (
        <p className="cc-empty">No cold-cache events recorded yet.</p>
      )}
    </div>
  );
}
