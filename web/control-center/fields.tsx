import { useState } from 'react';
import { storedNumber, type NumberField } from './input-rules';

/** A number field that stores its rule's value on every keystroke and shows the stored value once left. */
export function NumberInput(props: {
  field: NumberField;
  value: number;
  onStore(value: number): void;
  step?: number;
  min?: number;
  max?: number;
  title?: string;
  disabled?: boolean;
  label: string;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <input
      type="number"
      className="cc-number"
      aria-label={props.label}
      title={props.title}
      step={props.step}
      min={props.min}
      max={props.max}
      disabled={props.disabled}
      value={draft ?? String(props.value)}
      onClick={(e) => e.stopPropagation()}
      onChange={(e) => {
        setDraft(e.target.value);
        props.onStore(storedNumber(props.field, e.target.value));
      }}
      onBlur={() => setDraft(null)}
    />
  );
}

export function Check(props: { label: string; checked: boolean; onChange(on: boolean): void; title?: string }) {
  return (
    <label className="cc-check" title={props.title}>
      <input type="checkbox" checked={props.checked} onChange={(e) => props.onChange(e.target.checked)} />
      {props.label}
    </label>
  );
}

export function Rows({ rows }: { rows: { label: string; value: string; note?: string; tip: string; noteTip?: string; className?: string }[] }) {
  return (
    <div className="cc-rows">
      {rows.map((r) => (
        <div key={r.label} className={`cc-row ${r.className ?? ''}`} title={r.tip}>
          <span className="cc-label">{r.label}</span>
          <span className="cc-value">{r.value}</span>
          {r.note && (
            <span className="cc-note" title={r.noteTip}>
              {r.note}
            </span>
          )}
        </div>
      ))}
    </div>
  );
}
