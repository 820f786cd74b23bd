import { copyLabel, useCopyButton } from './use-copy-button';
import { formatCost, formatCount } from '../../common/format';
import type { Message } from '../../storage/records';
import { groupCalls, parseMessageBody, pingCacheText, toolCallFoot, toolCallSummary, type InlineToolCall } from './message-body';
import { StreamedMarkdown } from './StreamedMarkdown';
import './message-tools.css';

function ToolCallBox({ group }: { group: InlineToolCall[] }) {
  return (
    <details className="tool-call-box">
      <summary>{toolCallSummary(group)}</summary>
      {group.map((call, i) => (
        <div key={i} className="tool-call">
          {group.length > 1 && <div className="tool-call-n">call {i + 1}</div>}
          <table>
            <tbody>
              {call.args.map(([k, v], j) => (
                <tr key={j}>
                  <th>{k}</th>
                  <td>
                    <pre>{v}</pre>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ))}
      <div className="tool-call-foot">{toolCallFoot(group.length)}</div>
    </details>
  );
}

function CopyField({ label, text }: { label?: string; text: string }) {
  const { state, copy } = useCopyButton();
  return (
    <div className="copy-field">
      <div className="copy-field-head">
        📋 {label ?? 'Copy'}
        <button type="button" onClick={() => copy(text)}>
          {copyLabel(state, 'Copy')}
        </button>
      </div>
      <pre>{text}</pre>
    </div>
  );
}

/** The visible content of a reply: tool calls written as text first, then text and copy fields in order. */
export function MessageBody({ content }: { content: string }) {
  const { calls, parts } = parseMessageBody(content);
  if (!calls.length && parts.length <= 1 && parts[0]?.kind !== 'copy') return <StreamedMarkdown text={content} />;
  return (
    <>
      {groupCalls(calls).map((g) => (
        <ToolCallBox key={g[0].name} group={g} />
      ))}
      {parts.map((p, i) => (p.kind === 'copy' ? <CopyField key={i} label={p.label} text={p.text} /> : <StreamedMarkdown key={i} text={p.text} />))}
    </>
  );
}

/** A keep-warm ping: one collapsed line. */
export function PingMarker({ message: m }: { message: Message }) {
  const cost = m.costUsd !== undefined ? ` · ${formatCost(m.costUsd)}` : '';
  return (
    <details className="ping-marker">
      <summary>
        ⚡ Pinged{cost}
        {pingCacheText(m.promptTokens, m.cachedTokens)}
      </summary>
      <div>
        {m.startedAt !== undefined ? new Date(m.startedAt).toLocaleTimeString() : ''} · {m.promptTokens !== undefined ? `${formatCount(m.promptTokens)} prompt tokens` : 'prompt size unknown'}
        {m.cachedTokens !== undefined ? ` · ${formatCount(m.cachedTokens)} served from cache` : ''}
      </div>
      <div>reply: “{m.content}”</div>
    </details>
  );
}
