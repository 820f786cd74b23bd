// The "Swarm" side panel: Call In settings, the dual-chat switch and each
// swarm mode's switch and settings.

import { useEffect, useState } from 'react';
import type { LiveModel } from '../models/catalogue';
import { isOpenRouterModel } from '../models/catalogue';
import { getHostStats, type HostStat } from '../providers/host-stats';
import ModelPicker from '../chat/ModelPicker';
import { CALL_IN_COUNTS, type CallInConfig } from './call-in';
import { smartConfigProblem } from './smart-rules';
import { smartOf, turboWriterCount, type SmartConfig, type SwarmConfig, type SwarmMode } from './swarm-config';
import { hostOptionLabel, sortHostsByCacheRead, turboIssues, turboReady } from './turbo-rules';
import { TurboSizeAdvice, type TurboSizeAdviceProps } from './TurboSizeAdvice';

export const SWARM_PANEL_MODES: readonly { key: SwarmMode; name: string; claim: string; blurb: string }[] = [
  { key: 'smart', name: 'Smart Swarm', claim: 'Independent perspectives · preview', blurb: 'Three models answer independently. An analyst compares agreement, contradictions and gaps, then a final writer produces one answer.' },
  { key: 'turbo', name: 'Turbo Swarm', claim: 'Parallel writing · preview', blurb: 'Three or six low-reasoning writers receive the full chat and write separate sections at once. Best for longer answers with clear sections.' },
  { key: 'value', name: 'Smart Value', claim: 'Strong planning, cheaper writing', blurb: 'GLM 5.3 makes a short plan. GLM 5.3 Flash writes and independently reviews the answer, with one correction if needed.' },
];

const COUNT_LABELS: Record<number, string> = { 0: 'Current question only', 2: '2 recent messages', 6: '6 recent messages', 12: '12 recent messages', 24: '24 recent messages', [-1]: 'All visible messages' };

interface PickerEnv {
  liveModels: LiveModel[];
  fableArmed?: boolean;
  hasOrKey?: boolean;
}

export function CallInSettings({ config, onSave, env }: { config: CallInConfig; onSave(config: CallInConfig): void; env: PickerEnv }) {
  return (
    <section className="swarm-section">
      <h3>Advanced Call In</h3>
      <p>Toggle Call In, then send from the normal composer. The specialist answers once; your regular model stays selected.</p>
      <label>Specialist model</label>
      <ModelPicker value={config.model} onChange={(model) => onSave({ ...config, model })} {...env} />
      <label>
        Recent messages it sees
        <select value={config.messageCount} onChange={(e) => onSave({ ...config, messageCount: Number(e.target.value) })}>
          {CALL_IN_COUNTS.map((n) => (
            <option key={n} value={n}>{COUNT_LABELS[n]}</option>
          ))}
        </select>
      </label>
      <p className="swarm-note">Each question and reply counts as one message. Whole messages are included; no character trimming. The model’s normal pricing and context window apply.</p>
    </section>
  );
}

export interface SwarmPanelProps {
  config: SwarmConfig;
  onChange(config: SwarmConfig): void;
  env: PickerEnv;
  chatModel: string;
  dual: boolean | null;
  onToggleDual(): void;
  advice: Omit<TurboSizeAdviceProps, 'onUse'>;
}

type Hosts = 'loading' | { error: string } | HostStat[];

/** The Turbo model's hosts, loaded again when the model changes; a late answer for another model is dropped. */
function useHostList(model: string): Hosts | undefined {
  const [hosts, setHosts] = useState<{ model: string; value: Hosts }>();
  useEffect(() => {
    if (!isOpenRouterModel(model)) return;
    let current = true;
    setHosts({ model, value: 'loading' });
    getHostStats(model).then(
      (list) => current && setHosts({ model, value: list.length ? list : { error: 'no hosts listed' } }),
      (e: unknown) => current && setHosts({ model, value: { error: e instanceof Error ? e.message : String(e) } }),
    );
    return () => void (current = false);
  }, [model]);
  return hosts?.model === model ? hosts.value : undefined;
}

function Switch({ on, disabled, title, onClick }: { on: boolean; disabled?: boolean; title: string; onClick(): void }) {
  return (
    <button type="button" className={on ? 'swarm-switch on' : 'swarm-switch'} aria-pressed={on} disabled={disabled} title={title} onClick={onClick}>
      {on ? 'On' : 'Off'}
    </button>
  );
}

export function SwarmPanel(props: SwarmPanelProps) {
  const { config, env } = props;
  const smart = smartOf(config);
  const problem = smartConfigProblem(smart);
  const turboModel = config.turbo.model || props.chatModel;
  const hosts = useHostList(turboModel);
  const hostList = Array.isArray(hosts) ? hosts : undefined;
  const ready = isOpenRouterModel(turboModel) && hostList !== undefined && turboReady({ model: turboModel, host: config.turbo.host }, hostList);
  const n = turboWriterCount(config.turbo);
  const setSmart = (next: SmartConfig) => props.onChange({ ...config, smart: next });
  const setTurbo = (patch: Partial<SwarmConfig['turbo']>) => props.onChange({ ...config, turbo: { ...config.turbo, ...patch } });

  const section = (key: SwarmMode) => {
    const m = SWARM_PANEL_MODES.find((x) => x.key === key)!;
    const on = config.mode === key;
    const unready = (key === 'turbo' && !ready) || (key === 'smart' && !!problem);
    return (
      <div className="swarm-mode-head">
        <div>
          <strong>{m.name}</strong> <span className="swarm-sub">{m.claim}</span>
        </div>
        <Switch
          on={on}
          disabled={!on && unready}
          title={on ? 'Turn off — go back to normal sending' : key === 'turbo' && unready ? 'Finish the settings below first' : 'Use this for the next message'}
          onClick={() => props.onChange({ ...config, mode: on ? null : key })}
        />
        <p>{m.blurb}</p>
      </div>
    );
  };

  return (
    <div className="swarm-panel">
      <p>How the app spends inference on your next message. Normal sending is unchanged until you switch one of these on.</p>
      {props.dual !== null && (
        <section className="swarm-section">
          <div className="swarm-mode-head">
            <div>
              <strong>Dual chat</strong> <span className="swarm-sub">Two replies at once</span>
            </div>
            <Switch
              on={props.dual}
              title={props.dual ? 'Turn off — one assistant answers, and the replies already here stay' : 'Turn on — two assistants answer at the same time, side by side'}
              onClick={props.onToggleDual}
            />
            <p>Two assistants answer at the same time, so you can send the next message without waiting for the last one. Unlike the three below, this stays on for the whole conversation rather than arming a single message.</p>
          </div>
        </section>
      )}
      <section className="swarm-section">
        {section('smart')}
        {[0, 1, 2].map((i) => (
          <label key={i}>
            Independent answer {i + 1}
            <ModelPicker value={smart.panel[i]} onChange={(id) => setSmart({ ...smart, panel: smart.panel.map((p, j) => (j === i ? id : p)) as SmartConfig['panel'] })} {...env} />
          </label>
        ))}
        <label>
          Analyst and final writer
          <ModelPicker value={smart.synthesizer} onChange={(id) => setSmart({ ...smart, synthesizer: id })} {...env} />
        </label>
        {problem && <p className="swarm-problem">{problem}</p>}
        <p className="swarm-note">Five calls · up to $0.25 per run. OpenRouter text preview, including text documents. No web, images or tool execution yet. Each call requires a host at or below $2/M input and $8/M output. A model without an eligible host will report an error.</p>
        <p className="swarm-note">Read the panel answers and comparison in Smart details. Agreement between models does not establish correctness.</p>
      </section>
      <section className="swarm-section">
        {section('value')}
        <ol>
          <li>GLM 5.3 plans; it does not write the answer.</li>
          <li>Flash writes and checks in separate calls.</li>
          <li>One correction, then the answer and measured token split.</li>
        </ol>
        <p className="swarm-note">Preview preset · OpenRouter key required · up to $0.10 per run. Text only, including chat history and text documents. No web, images or tool execution yet. Model review does not replace external verification.</p>
      </section>
      <section className="swarm-section">
        {section('turbo')}
        <TurboSizeAdvice {...props.advice} onUse={(workers) => setTurbo({ workers })} />
        <ol>
          <li>Writers receive the same conversation and complete request.</li>
          <li>Each writes one portion with low reasoning. No planner or warm-up.</li>
          <li>Sections appear as their writers finish.</li>
          <li>No checker or rewrite step. Read the sections together.</li>
        </ol>
        <label>
          Model — every worker uses this one
          <ModelPicker value={turboModel} onChange={(id) => setTurbo({ model: id, host: '' })} {...env} />
        </label>
        <p className="swarm-note">One model for all three writers. Repeating the context can cost more than a standard answer.</p>
        {isOpenRouterModel(turboModel) && (
          <label>
            Host — pinned, so every worker lands on the same one
            {hosts === 'loading' || hosts === undefined ? (
              <span>Loading hosts…</span>
            ) : !Array.isArray(hosts) ? (
              <span className="swarm-problem">Could not load the host list: {hosts.error}</span>
            ) : (
              <select value={config.turbo.host} onChange={(e) => setTurbo({ host: e.target.value })}>
                <option value="">Choose a host…</option>
                {sortHostsByCacheRead(hosts).map((h) => (
                  <option key={h.provider} value={h.provider}>{hostOptionLabel(h)}</option>
                ))}
              </select>
            )}
          </label>
        )}
        <p className="swarm-note">Sorted by what each host charges to re-read the shared briefing — not by its plain input price. Concurrent cold requests may not share a cache. Savings are not guaranteed.</p>
        <p className="swarm-note">{n} writers · Low reasoning · OpenRouter preview · up to $0.10 per run. No automatic retries. Incomplete sections are labeled.</p>
        {turboIssues({ model: turboModel, host: config.turbo.host }, hostList).map((issue) => (
          <p key={issue.text} className={issue.blocking ? 'swarm-problem' : 'swarm-warning'}>{issue.text}</p>
        ))}
        <p className="swarm-note">Sending runs this configuration. Text-only messages use Turbo; attachments use the normal chat path.</p>
      </section>
    </div>
  );
}
