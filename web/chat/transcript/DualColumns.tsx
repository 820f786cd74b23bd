import { memo, useState } from 'react';
import { assistantLabel, formatCount, headClass } from '../../common/format';
import { modelLabel as catalogueLabel } from '../../models/catalogue';
import { ThinkingPanel } from '../layers/ThinkingPanel';
import { MessageRawDump } from '../layers/MessageRawDump';
import { splitThinking } from '../../common/text-tags';
import type { DualColumn } from './dual-pairs';
import type { LiveReplyHandlers } from './LiveReply';
import { LiveWarnings } from './LiveWarnings';
import { StreamedMarkdown } from './StreamedMarkdown';

interface Props {
  columns: readonly [DualColumn, DualColumn];
  modelLabel: string;
  /** The main window's clock, for the elapsed seconds of live columns. */
  now: number;
  handlers: LiveReplyHandlers;
}

function Prompt({ column }: { column: DualColumn }) {
  return (
    <div className="dual-prompt">
      <div className="dual-prompt-who">{column.anchor.role === 'user' ? 'You' : 'Continued from'}</div>
      <StreamedMarkdown text={column.anchor.content} />
    </div>
  );
}

function LiveColumn({ column, modelLabel, now, handlers }: Omit<Props, 'columns'> & { column: DualColumn }) {
  const g = column.generation!;
  const raw = g.text ?? '';
  const { content, reasoning } = splitThinking(raw);
  const label = assistantLabel(g.head ?? undefined);
  const tokens = raw ? Math.ceil((content || raw).length / 4) : 0;
  const seconds = g.startedAt === undefined ? 0 : Math.max(0, now - g.startedAt) / 1000;
  return (
    <>
      <div className="dual-status">
        <span className="spinner" aria-hidden="true" /> Streaming…
        <button type="button" className="msg-tool" title="Stop just this head (keeps the other running)" onClick={() => handlers.stop(g.id)}>
          <span aria-hidden="true">⏹</span>
        </button>
      </div>
      <LiveWarnings generation={g} handlers={handlers} />
      <div className="msg-role">
        <h2 className="msg-who">{label}</h2>
        <span className="model-tag">{modelLabel}</span>
      </div>
      <ThinkingPanel turnId={g.id} thinking={reasoning || undefined} live passes={g.priorPasses} raw={raw} />
      <div className="msg-body">
        <StreamedMarkdown text={content} />
        <span className="cursor">▋</span>
      </div>
      <div className="dual-foot">{`${label} · ~${formatCount(tokens)} tok · ${seconds.toFixed(1)}s`}</div>
    </>
  );
}

function DoneColumn({ column, modelLabel }: { column: DualColumn; modelLabel: string }) {
  const m = column.message!;
  const label = assistantLabel(m.head);
  const foot = [label, m.tokensOut !== undefined ? `${formatCount(m.tokensOut)} tok` : '', m.genMs !== undefined ? `${(m.genMs / 1000).toFixed(1)}s` : ''].filter(Boolean).join(' · ');
  return (
    <>
      <div className="dual-status">✓ Done</div>
      <div className="msg-role">
        <h2 className="msg-who">{label}</h2>
        <span className="model-tag">{m.model ? catalogueLabel(m.model) : modelLabel}</span>
      </div>
      <ThinkingPanel
        turnId={m.wireId || m.id}
        thinking={m.reasoning}
        thinkingMs={m.thinkingMs}
        live={false}
        passes={m.priorPasses}
        decisions={m.decisions}
        record={<MessageRawDump message={m} />}
        wireId={m.wireId}
        raw={m.raw ?? m.content}
      />
      <div className="msg-body">
        <StreamedMarkdown text={m.content} />
      </div>
      <div className="dual-foot">{foot}</div>
    </>
  );
}

/** Two overlapping replies of a two-head chat side by side, each under its own question. */
function DualColumnsInner({ columns, modelLabel, now, handlers }: Props) {
  const [oneSide, setOneSide] = useState(false);
  const shown = oneSide ? columns.slice(0, 1) : columns;
  return (
    <div className="dual-columns">
      <div className="dual-heading">
        <h2 className="msg-who">Dual Stream Response</h2>
        <span className="model-tag">{modelLabel}</span>
        <button type="button" className="msg-tool" title={oneSide ? 'Show both heads side by side' : 'Focus a single head'} onClick={() => setOneSide(!oneSide)}>
          {oneSide ? 'Show both sides' : 'Hide one side'}
        </button>
      </div>
      <div className="dual-row">
        {shown.map((c) => (
          <div key={c.message?.id ?? c.generation!.id} className={['msg', 'assistant', 'dual-column', headClass(c.head || undefined), c.generation ? 'live' : ''].filter(Boolean).join(' ')}>
            <Prompt column={c} />
            {c.generation ? <LiveColumn column={c} modelLabel={modelLabel} now={now} handlers={handlers} /> : <DoneColumn column={c} modelLabel={modelLabel} />}
          </div>
        ))}
      </div>
    </div>
  );
}

export const DualColumns = memo(DualColumnsInner);
