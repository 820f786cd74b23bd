import type { Message } from '../../storage/records';
import { recordRows } from './layer-rules';

/** Every saved field of a reply, then its texts verbatim. */
export function MessageRawDump({ message: m }: { message: Message }) {
  return (
    <div className="raw-dump">
      <table className="layer-table">
        <tbody>
          {recordRows(m).map(([label, value]) => (
            <tr key={label}>
              <th>{label}</th>
              <td>{value}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {m.reasoning && (
        <>
          <div className="layer-label">thinking, verbatim</div>
          <pre className="layer-raw">{m.reasoning}</pre>
        </>
      )}
      {m.priorPasses?.map((p, i) => (
        <div key={i}>
          <div className="layer-label">superseded pass {i + 1}, verbatim</div>
          <pre className="layer-raw">{p}</pre>
        </div>
      ))}
      <div className="layer-label">reply off the wire, verbatim{m.raw === undefined ? ' (identical to the stored content — no tags to strip)' : ''}</div>
      <pre className="layer-raw">{m.raw ?? m.content}</pre>
    </div>
  );
}
