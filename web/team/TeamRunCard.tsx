// A stored Multi-role reply: the other agents' contributions folded away,
// then the lead agent's answer. Such runs are switched off here; replies
// made elsewhere still read as their team wrote them.

import { Md } from '../ui/markdown';
import { modelLabel } from '../models/catalogue';
import type { Message } from '../storage/records';
import { contributionTitle, contributionsTitle, customRunOf, leadHeading } from './run-details';

export function TeamRunCard({ message }: { message: Message }) {
  const run = customRunOf(message);
  if (!run) return null;
  const lead = run.lead === undefined ? undefined : run.steps[run.lead];
  const others = run.steps.filter((_, i) => i !== run.lead);
  return (
    <div className="team-card">
      <details className="team-details">
        <summary>{contributionsTitle(run)}</summary>
        {others.map((s, i) => (
          <details key={i} className="team-details-section">
            <summary>{contributionTitle(s, modelLabel)}</summary>
            {s.text ? <Md text={s.text} /> : <p className="team-details-empty">Working…</p>}
          </details>
        ))}
      </details>
      {lead ? (
        <>
          <h4 className="team-card-lead">{leadHeading(lead, modelLabel)}</h4>
          {lead.text ? <Md text={lead.text} /> : <p className="team-details-empty">Preparing the lead response…</p>}
        </>
      ) : (
        <p className="team-details-empty">{run.error ? 'The lead response was not completed. Available contributions are above.' : 'The team is working. The lead response will appear here.'}</p>
      )}
      {run.error && <div className="team-details-error">{run.error}</div>}
    </div>
  );
}
