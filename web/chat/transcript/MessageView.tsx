import { memo, useState, useSyncExternalStore } from 'react';
import { copyLabel, useCopyButton } from './use-copy-button';
import { safeUrl, useRawTextMode } from '../../ui/markdown';
import { assistantLabel, formatCost, formatCount, headClass } from '../../common/format';
import type { Message } from '../../storage/records';
import { LENGTH_BANDS, outChipLabel, type LengthBand, type OutHeader } from '../artifacts/output-contract';
import { modelLabel } from '../../models/catalogue';
import { splitSubtext } from '../../common/text-tags';
import { MessageBody, PingMarker } from './MessageBody';
import type { SpeechPlayback } from './speech-playback';
import { SubtextBox } from './SubtextBox';
import { InlineArtifacts } from './InlineArtifacts';
import { MessageRawDump } from '../layers/MessageRawDump';
import { ThinkingPanel } from '../layers/ThinkingPanel';
import { messageSlots } from './message-slots';
import { STOPPED_MARKER } from '../generation/reply-endings';

export interface MessageHandlers {
  toggleDelete(id: string): void;
  startEdit(message: Message): void;
  setEditText(text: string): void;
  saveEdit(resend: boolean): void;
  cancelEdit(): void;
  resend(id: string): void;
  redo(sharper: boolean): void;
  switchBranch(id: string, n: number): void;
  togglePin(id: string): void;
  toggleBookmark(id: string): void;
  saveArtifact(id: string): void;
  speak(message: Message): void;
  /** Which message is being read aloud. */
  speaking: Pick<SpeechPlayback, 'subscribe' | 'current'>;
  decideSubtext(id: string, keep: boolean): void;
  /** Sends "Answer at <band> length." as the next message. */
  answerLengthAsk(band: LengthBand): void;
}

interface Props {
  message: Message;
  /** Display cost in dollars, or none. */
  cost: number | undefined;
  handlers: MessageHandlers;
  canRedo?: boolean;
  canResend?: boolean;
  /** The edit text while this message is being edited. */
  editText?: string;
  /** The chat's number label, for the branch pills. */
  chatLabel?: string;
  /** A reply written at the same time as the other head's. */
  parallel?: boolean;
  /** Replies can be read aloud. */
  voiceMode?: boolean;
  /** A reply's proposed subtext waits for the user's decision. */
  subtextAsk?: boolean;
}

function EditBox({ text, handlers }: { text: string; handlers: MessageHandlers }) {
  const blank = !text.trim();
  return (
    <div className="edit-box">
      <textarea rows={3} value={text} aria-label="Edit message" onChange={(e) => handlers.setEditText(e.target.value)} />
      <button type="button" disabled={blank} title="Correct the text — whatever reply is already below stays exactly as-is" onClick={() => handlers.saveEdit(false)}>
        Save
      </button>
      <button type="button" disabled={blank} title="Save this text AND get a fresh reply to it — the old reply becomes a switchable branch instead of going stale" onClick={() => handlers.saveEdit(true)}>
        Save &amp; Resend
      </button>
      <button type="button" onClick={handlers.cancelEdit}>
        Cancel
      </button>
    </div>
  );
}

function BranchPills({ message: m, chatLabel, handlers }: { message: Message; chatLabel?: string; handlers: MessageHandlers }) {
  const shown = m.activeBranch ?? 1;
  const numbers = [...new Set([...(m.branches ?? []).map((b) => b.n), shown])].sort((a, b) => a - b);
  return (
    <div className="branch-pills" role="tablist" aria-label="Alternate branches at this message">
      {numbers.map((n) => (
        <button key={n} type="button" role="tab" aria-selected={n === shown} className={n === shown ? 'selected' : ''} title={n === shown ? 'Currently showing this branch' : 'Switch to this branch'} onClick={() => n !== shown && handlers.switchBranch(m.id, n)}>
          Branch {n}
          {chatLabel ? ` · Chat ${chatLabel}` : ''}
        </button>
      ))}
    </div>
  );
}

const roleName = (m: Message) => (m.role === 'user' ? 'You' : m.role === 'assistant' ? assistantLabel(m.head) : 'System');

/** "⚠ …" for a reply that was cut short, first match wins. */
export function cutOffWarning(m: Message): string | undefined {
  if (m.role !== 'assistant') return undefined;
  if (m.thinkingOnly)
    return "⚠ The model never wrote a reply — it used the entire output budget on reasoning, which is billed from that same budget. The thinking is kept below. Splitting the task won't help: ↻ Redo, lower 🧠 think for this chat, or switch model — reasoning can't be disabled on the Aion models.";
  if (m.interrupted && m.content.endsWith(STOPPED_MARKER))
    return '⚠ You stopped this reply. What arrived is kept above; ↻ Redo, or ask it to “continue” from where it stopped.';
  if (m.interrupted)
    return '⚠ The reply stopped early — the stream failed part-way. What arrived is kept above. Nothing about the request was too big; ↻ Redo, or ask it to “continue” from where it stops.';
  if (!m.truncated) return undefined;
  const thinking = m.tokensThinking ?? 0;
  const output = m.tokensOut ?? 0;
  if (thinking > 2_000 && thinking > 3 * output)
    return `⚠ The model thought until it ran out of room to answer — ${formatCount(thinking)} tokens of reasoning against ${formatCount(output)} of reply, and reasoning is billed from the same output budget. Splitting the task won't help. Lower 🧠 think for this chat, or use ⏭ answer now to cut thinking short next time.`;
  return "⚠ Hit the model's output limit — this reply was cut off. Ask it to “continue”, or split the task into smaller pieces (e.g. one section per turn).";
}

/** The stats line of a reply with `tokensOut`. */
export function statsLine(m: Message, cost: number | undefined): string | undefined {
  if (m.tokensOut === undefined) return undefined;
  const parts = [
    m.promptTokens !== undefined ? `${formatCount(m.promptTokens)} in · ` : '',
    `${formatCount(m.tokensOut)} out`,
    m.tokensThinking ? ` · ${formatCount(m.tokensThinking)} thinking` : '',
    m.searched ? ' · 🌐 web' : '',
    m.genMs !== undefined ? ` · ${(m.genMs / 1000).toFixed(1)}s` : '',
    m.telemetryEstimated ? ' · est.' : '',
    cost === undefined ? ' · Cost unavailable' : ` · ${m.costUsd === undefined || m.costEstimated ? '~' : ''}${formatCost(cost)}`,
  ];
  return parts.join('');
}

function tokenLine(m: Message): string | undefined {
  if (m.role !== 'assistant' || m.promptTokens === undefined) return undefined;
  return [
    `↑${formatCount(m.promptTokens)} in`,
    m.tokensOut !== undefined ? ` · ${formatCount(m.tokensOut)} out` : '',
    m.tokensThinking ? ` · ${formatCount(m.tokensThinking)} think` : '',
    m.cachedTokens !== undefined ? ` · ⚡${formatCount(m.cachedTokens)} from cache` : '',
  ].join('');
}

const hostName = (url: string) => {
  try {
    return new URL(url).hostname.replace(/^www\./, '');
  } catch {
    return url;
  }
};

function WebSources({ citations }: { citations: unknown[] }) {
  const links = citations
    .map((c) => c as { url?: unknown; title?: unknown })
    .filter((c): c is { url: string; title?: string } => typeof c.url === 'string' && safeUrl(c.url) !== '');
  if (!links.length) return null;
  return (
    <div className="web-sources">
      🌐 Web sources:{' '}
      {links.map((c, i) => (
        <a key={i} href={safeUrl(c.url)} target="_blank" rel="noopener noreferrer">
          {typeof c.title === 'string' && c.title ? c.title : hostName(c.url)}
        </a>
      ))}
    </div>
  );
}

function CopyAll({ text }: { text: string }) {
  const { state, copy } = useCopyButton();
  return (
    <button type="button" className="msg-tool" title="Copy all message text" aria-label="Copy all message text" disabled={!text} onClick={() => copy(text)}>
      {copyLabel(state, 'Copy all', 'Copied ✓')}
    </button>
  );
}

function SpeakTool({ message: m, handlers }: { message: Message; handlers: MessageHandlers }) {
  const speaking = useSyncExternalStore(handlers.speaking.subscribe, handlers.speaking.current) === m.id;
  return (
    <button type="button" className="msg-tool" title={speaking ? 'Stop' : m.sayText ? 'Speak the summary' : 'Speak this reply'} onClick={() => handlers.speak(m)}>
      <span aria-hidden="true">{speaking ? '⏹' : '🔊'}</span>
    </button>
  );
}

function AssistantText({ message: m, handlers, subtextAsk }: { message: Message; handlers: MessageHandlers; subtextAsk?: boolean }) {
  // Raw mode shows the stored text as it stands: copy blocks, tool calls and subtext tags included.
  if (useRawTextMode()) return <pre className="raw-text">{m.content}</pre>;
  const card = messageSlots.replyCard?.(m);
  if (card) return card;
  const { content, subtext } = splitSubtext(m.content);
  if (!subtext) return <MessageBody content={m.content} />;
  return (
    <>
      <SubtextBox subtext={subtext} pending={!!subtextAsk && m.subtextOk === undefined} onDecide={(keep) => handlers.decideSubtext(m.id, keep)} />
      <MessageBody content={content} />
    </>
  );
}

/** An asking reply's four length buttons, else the chip of the length and shape the reply declared. */
function OutputContract({ message: m, handlers }: { message: Message; handlers: MessageHandlers }) {
  if (m.role !== 'assistant' || !m.outLength) return null;
  if (m.outLength === 'ask')
    return (
      <div className="length-ask">
        {LENGTH_BANDS.map((band) => (
          <button key={band} type="button" className="msg-tool" onClick={() => handlers.answerLengthAsk(band)}>
            {band}
          </button>
        ))}
      </div>
    );
  const out = { length: m.outLength, shape: m.outShape ?? '', rule: Number(m.outRule) } as OutHeader;
  return (
    <span className="badge out-chip" title={`Output contract — rule ${m.outRule ?? '?'} resolved to this`}>
      {outChipLabel(out)}
    </span>
  );
}

function MessageViewInner(props: Props) {
  return props.message.ping ? <PingMarker message={props.message} /> : <MessageBlock {...props} />;
}

function MessageBlock({ message: m, cost, handlers, canRedo, canResend, editText, chatLabel, parallel, voiceMode, subtextAsk }: Props) {
  const [showDeleted, setShowDeleted] = useState(false);
  const classes = ['msg', m.role, m.role === 'assistant' ? headClass(m.head) : '', m.compacted ? 'compacted' : '', m.pinned ? 'pinned' : '', m.plan ? 'planning' : '', m.deleted ? 'deleted' : '', m.quotedSpan ? 'quoted-span' : ''];
  const shownImages = m.role === 'user' ? (m.images?.length ? m.images : m.displayImages ?? []) : [];
  const tokens = tokenLine(m);
  const warning = cutOffWarning(m);
  const stats = m.role === 'assistant' ? statsLine(m, cost) : undefined;
  const bodyShown = !m.deleted || showDeleted;
  return (
    <div className={classes.filter(Boolean).join(' ')}>
      <div className="msg-role">
        <h2 className="msg-who">{roleName(m)}</h2>
        {m.plan && <span className="badge" title="Out-of-story planning — not part of the story">🗒 plan</span>}
        {m.doc && <span className="badge" title="📄 Document was armed for this message — the reply was asked to produce a saved document">📄 doc</span>}
        {m.pinned && <span className="badge" title="Pinned — never compacted">📌</span>}
        {m.deleted && <span className="badge" title="Deleted — not sent to the model (restorable)">🗑 deleted</span>}
        {m.cacheWarn && <span className="badge warn" title={`Cache compromise detected: ${m.cacheWarn}`}>⚠ cache miss</span>}
        {m.role === 'assistant' && m.model && <span className="model-tag">{modelLabel(m.model)}</span>}
        {m.recovered && (
          <span className="badge" title="Recovered after the app closed mid-reply. It ends where the app stopped — the rest was never received. Consider redoing or continuing this turn.">
            ⤴ recovered
          </span>
        )}
        {tokens && <span className="msg-tokens" title="Input prompt size — server count or client estimate">{tokens}</span>}
        {m.thinkingLevelIgnored && (
          <span className="badge warn" title="This model rejected the thinking level and the request was resent without it — its reasoning is mandatory and cannot be turned off or tuned. Change the model if you need a different amount of thinking.">
            ⚠ thinking level not applied
          </span>
        )}
        {parallel && m.role === 'assistant' && (
          <span className="badge" title="Generated at the same time as the reply next to it. The two heads answer independently — neither sees the other's in-progress reply — so small differences between them are normal.">
            ∥ parallel
          </span>
        )}
        {m.id && (
          <span className="msg-tools">
            {m.role !== 'system' && <CopyAll text={m.content} />}
            {m.deleted ? (
              <button type="button" className="msg-tool" title="Restore — put this message back into context" onClick={() => handlers.toggleDelete(m.id)}>
                ↺ restore
              </button>
            ) : (
              <>
                {m.role === 'user' && (
                  <>
                    <button type="button" className="msg-tool" title="Edit this message in place" onClick={() => handlers.startEdit(m)}>
                      <span aria-hidden="true">✎</span>
                    </button>
                    <button type="button" className="msg-tool" title="Branch — edit this message (or leave it as-is) and Save & Resend to fork a fresh reply here as a switchable alternate. Whatever's already after this message stays reachable as its own pill; nothing is lost." onClick={() => handlers.startEdit(m)}>
                      <span aria-hidden="true">⑂</span>
                    </button>
                  </>
                )}
                {m.role === 'user' && canResend && (
                  <button type="button" className="msg-tool" title="Resend — this question is unanswered (the send errored or stalled). Deletes it and sends a fresh identical copy in this same chat, instead of leaving two near-duplicate questions if you just retype and hit Enter." onClick={() => handlers.resend(m.id)}>
                    <span aria-hidden="true">↻</span>
                  </button>
                )}
                <button type="button" className="msg-tool" title={m.pinned ? 'Unpin' : 'Pin — keep this out of compaction'} onClick={() => handlers.togglePin(m.id)}>
                  <span aria-hidden="true">{m.pinned ? '📌' : '📍'}</span>
                </button>
                <button
                  type="button"
                  className="msg-tool"
                  title={
                    m.bookmarked
                      ? 'Bookmarked — click to remove. Navigation only, no effect on context or compaction.'
                      : 'Bookmark — jump straight back here later with 🔖▲ and 🔖▼ in the chat navigation. Navigation only, no effect on context or compaction.'
                  }
                  onClick={() => handlers.toggleBookmark(m.id)}
                >
                  <span aria-hidden="true">{m.bookmarked ? '🔖' : '🏷'}</span>
                </button>
                <button type="button" className="msg-tool" title="Save as artifact — always included, never compacted. Verbatim, no AI call (same as typing /artifact after any reply)" onClick={() => handlers.saveArtifact(m.id)}>
                  <span aria-hidden="true">⤓</span>
                </button>
                {voiceMode && m.role === 'assistant' && (m.sayText || m.content) && <SpeakTool message={m} handlers={handlers} />}
                <button type="button" className="msg-tool" title="Delete — grey it out and drop it from context (restorable, 0 tokens)" onClick={() => handlers.toggleDelete(m.id)}>
                  <span aria-hidden="true">🗑</span>
                </button>
              </>
            )}
          </span>
        )}
      </div>
      {editText !== undefined && <EditBox text={editText} handlers={handlers} />}
      {m.deleted && editText === undefined && (
        <button type="button" className="deleted-toggle" title="This message is excluded from context either way — this only controls whether you can see it here." onClick={() => setShowDeleted((v) => !v)}>
          {`🗑 ${showDeleted ? 'Hide' : 'Show'} deleted message${m.content ? ` — ${formatCount(m.content.length)} characters` : ''}`}
        </button>
      )}
      {bodyShown && editText === undefined && (
        <>
          {m.role === 'assistant' && (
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
          )}
          <div className="msg-body">{m.role === 'assistant' ? <AssistantText message={m} handlers={handlers} subtextAsk={subtextAsk} /> : <div className="plain-text">{m.content}</div>}</div>
          <OutputContract message={m} handlers={handlers} />
          <InlineArtifacts artifacts={m.artifactsInline} />
          {shownImages.length > 0 && (
            <div className="msg-images">
              {shownImages.map((src, i) => (
                <img key={i} src={src} alt={`Attached image ${i + 1}`} />
              ))}
            </div>
          )}
          {m.shotExpired && !shownImages.length && (
            <div className="shot-expired" title="Screenshots are kept on this device only, and only the newest few keep their picture. The reply about it is still above.">
              📷 screenshot expired
            </div>
          )}
          {m.files?.map((f, i) => (
            <span key={i} className="file-chip">
              📄 {f.name}
            </span>
          ))}
          {m.meta && <div className="msg-meta">{m.meta}</div>}
          {m.role === 'assistant' && messageSlots.replyDetails?.(m)}
          {warning && <div className="cut-off-warning">{warning}</div>}
          {m.citations?.length ? <WebSources citations={m.citations} /> : null}
          {stats && (
            <div className="msg-stats" title={m.costUsd === undefined ? 'Estimated from recorded tokens and current model rates; includes thinking. Provider extras may differ. Does not change your key balance.' : 'Saved cost for this reply'}>
              {stats}
            </div>
          )}
          {canRedo && (
            <div className="redo-row">
              <button type="button" className="msg-tool" title="Regenerate this reply (fresh sample)" onClick={() => handlers.redo(false)}>
                ↻ Redo
              </button>
              <button type="button" className="msg-tool" title="Tell the model its last answer fell short and ask for a stronger one" onClick={() => handlers.redo(true)}>
                ↻ Sharper
              </button>
            </div>
          )}
        </>
      )}
      {m.role === 'user' && m.id && m.branches?.length ? <BranchPills message={m} chatLabel={chatLabel} handlers={handlers} /> : null}
    </div>
  );
}

export const MessageView = memo(MessageViewInner);
