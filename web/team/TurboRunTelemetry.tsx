// The Turbo figures in the Control Center, in place of the last reply's rows.

import { dashboardSections } from '../store/dashboard-sections';
import { telemetryRows, turboTelemetry, writerRow, type TurboTelemetry } from './turbo-telemetry';
import { teamRunsOf } from './team-runs';

export function TurboRunTelemetry({ t }: { t: TurboTelemetry }) {
  return (
    <div className="turbo-telemetry">
      <dl>
        {telemetryRows(t).map((r) => (
          <div key={r.label} title={r.title}>
            <dt>{r.label}</dt>
            <dd>{r.value}</dd>
            {r.note && <small>{r.note}</small>}
          </div>
        ))}
      </dl>
      {t.older ? (
        <p className="swarm-note">Original preview: aggregate figures recovered from its saved footer. Individual worker timings and cache counts were not saved.</p>
      ) : (
        <details>
          <summary>Worker timings and usage</summary>
          {t.sections.map((s) => {
            const w = writerRow(s);
            return (
              <div key={s.worker} className="turbo-writer">
                <strong>{w.title}</strong> {w.time} · {w.state}
                <div>{w.usage}</div>
                <div>{w.first}</div>
              </div>
            );
          })}
        </details>
      )}
    </div>
  );
}

export function registerTurboTelemetry(): void {
  if (dashboardSections.some((s) => s.key === 'turbo')) return;
  dashboardSections.push({
    key: 'turbo',
    writing: ({ store }) => !!teamRunsOf(store)?.current().running.includes('turbo'),
    lastReply: ({ lastReply }) => {
      const t = turboTelemetry(lastReply);
      return t ? <TurboRunTelemetry t={t} /> : undefined;
    },
  });
}
