import { memo } from 'react';
import { assistantLabel, formatCount, headClass } from '../../common/format';
import type { Generation } from '../../store/frame-store';
import { splitSubtext, splitThinking } from '../../common/text-tags';
import { liveReplyText, type ArtifactSettings } from '../artifacts/reply-artifacts';
import { isRawTextMode } from '../../ui/markdown';
import { LiveWarnings } from './LiveWarnings';
import { StreamedMarkdown } from './StreamedMarkdown';
import { SubtextBox } from './SubtextBox';
import { StreamLiveness } from '../layers/StreamLiveness';
import { ThinkingPanel } from '../layers/ThinkingPanel';

export interface LiveReplyHandlers {
  stop(id: string): void;
  answerNow(id: string): void;
  dismissLoop(id: string): void;
  dismissThink(id: string): void;
}

interface Props {
  generation: Generation;
  modelLabel: string;
  /** Two-head chats stop one head at a time. */
  dual: boolean;
  handlers: LiveReplyHandlers;
  /** The settings the finished reply is processed with, so the stream hides the same tags. */
  artifactSettings: ArtifactSettings;
}

function LiveReplyInner({ generation: g, modelLabel, dual, handlers, artifactSettings }: Props) {
  const streaming = g.status === 'streaming';
  const { content: answer, reasoning } = splitThinking(g.text ?? '');
  const { content, subtext } = splitSubtext(answer);
  // A single chat's reply has no head once committed: it reads the same while it streams.
  const head = dual ? (g.head ?? undefined) : undefined;
  return (
    <div className={['msg', 'assistant', 'live', headClass(head)].filter(Boolean).join(' ')} data-generation={g.id}>
      <div className="msg-role">
        <h2 className="msg-who">{assistantLabel(head)}</h2>
        <span className="model-tag">{modelLabel}</span>
        {g.promptTokensEstimate !== undefined && <span className="msg-tokens" title="Input prompt size, client-side estimate">↑{formatCount(g.promptTokensEstimate)} in</span>}
        {streaming && <span className="msg-tokens">~{formatCount(Math.ceil((g.text ?? '').length / 4))} out</span>}
        {streaming && (
          <StreamLiveness startedAt={g.startedAt} lastSignalAt={g.lastSignalAt} lastDeltaAt={g.lastDeltaAt} lastKeepaliveAt={g.lastKeepaliveAt} keepalives={g.keepalives} host={g.routeHost} />
        )}
        {dual && streaming && (
          <button type="button" className="msg-tool" title="Stop just this head (keeps the other running)" onClick={() => handlers.stop(g.id)}>
            ⏹ Stop this
          </button>
        )}
      </div>
      <LiveWarnings generation={g} handlers={handlers} />
      {g.status === 'queued' ? (
        <div className="msg-body queued">queued — both heads are busy, this starts the moment one frees up…</div>
      ) : (
        <>
          <ThinkingPanel turnId={g.id} thinking={reasoning || undefined} live={streaming} passes={g.priorPasses} raw={g.text ?? ''} />
          <div className="msg-body">
            {subtext && <SubtextBox subtext={subtext} pending={false} />}
            <StreamedMarkdown text={liveReplyText(content, artifactSettings, isRawTextMode())} />
            <span className="cursor">▋</span>
          </div>
        </>
      )}
    </div>
  );
}

export const LiveReply = memo(LiveReplyInner);
