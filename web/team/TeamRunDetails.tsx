// The collapsed details under a team reply: how the run went, call by call or
// step by step, so the user can read what the final answer was built from.

import { Md } from '../ui/markdown';
import type { Message } from '../storage/records';
import {
  customDetailsTitle,
  customRunOf,
  customStepTitle,
  smartDetailsOf,
  smartReceiptTitle,
  tokensText,
  valueDetailsOf,
  valueNoteLine,
  valueReceiptLine,
  type CustomRunDetails,
  type SmartDetails,
  type ValueDetails,
} from './run-details';

function SmartRunDetails({ run }: { run: SmartDetails }) {
  return (
    <details className="team-details">
      <summary>Smart details · {run.complete ? 'complete' : 'incomplete'}</summary>
      {run.note && <p className="team-details-note">{run.note}</p>}
      {run.comparison && (
        <details className="team-details-section">
          <summary>Comparison</summary>
          {run.comparison.map(({ heading, items }) => (
            <section key={heading}>
              <h4>{heading}</h4>
              {items.length ? (
                <ul>
                  {items.map((item, i) => (
                    <li key={i}>{item}</li>
                  ))}
                </ul>
              ) : (
                <p className="team-details-empty">None identified by the analyst.</p>
              )}
            </section>
          ))}
        </details>
      )}
      {run.receipts.map((r, i) => (
        <details key={i} className="team-details-section">
          <summary>{smartReceiptTitle(r)}</summary>
          <div className="team-details-tokens">{tokensText(r)}</div>
          {r.error && <div className="team-details-error">{r.error}</div>}
          {r.text && <Md text={r.text} />}
        </details>
      ))}
    </details>
  );
}

function ValueRunDetails({ run }: { run: ValueDetails }) {
  return (
    <details className="team-details">
      <summary>Value run details · {run.passed ? 'review passed' : 'not verified'}</summary>
      <p className="team-details-note">{valueNoteLine(run.note)}</p>
      {run.receipts.map((r, i) => (
        <div key={i} className="team-details-line">
          {valueReceiptLine(r)}
        </div>
      ))}
    </details>
  );
}

function CustomRunSteps({ run }: { run: CustomRunDetails }) {
  return (
    <details className="team-details">
      <summary>{customDetailsTitle(run)}</summary>
      {run.steps.map((s, i) => (
        <details key={i} className="team-details-section">
          <summary>{customStepTitle(s)}</summary>
          {s.text ? <Md text={s.text} /> : <p className="team-details-empty">No completed output</p>}
        </details>
      ))}
      {run.error && <div className="team-details-error">{run.error}</div>}
    </details>
  );
}

/** One collapsed section per kind of run the reply carries. */
export function TeamRunDetails({ message }: { message: Message }) {
  const smart = smartDetailsOf(message);
  const value = valueDetailsOf(message);
  const custom = customRunOf(message);
  if (!smart && !value && !custom) return null;
  return (
    <>
      {smart && <SmartRunDetails run={smart} />}
      {custom && <CustomRunSteps run={custom} />}
      {value && <ValueRunDetails run={value} />}
    </>
  );
}
