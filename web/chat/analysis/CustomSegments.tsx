import type { FrameStore } from '../../store/frame-store';
import { formatCount } from '../../common/format';
import { useFrame } from '../../store/use-frame';
import './analysis.css';
import { SKILL_TEMPLATES, newSegment, segmentTokens, segmentsOf, withSegmentFields, withSkill, withoutSegment, type PromptSegment } from './prompt-segments';

/** The chat's own named instructions: each is switched on by the user, edited here and sent last among the system parts. */
export function CustomSegments({ store, chatId }: { store: FrameStore; chatId: string }) {
  const state = useFrame(store);
  const chat = state.conversations.find((c) => c.id === chatId);
  if (!chat) return null;
  const segments = segmentsOf(chat);
  // Every change starts from the chat as it is when it lands.
  const change = (next: (list: PromptSegment[]) => PromptSegment[]) => {
    const current = store.state.conversations.find((c) => c.id === chatId);
    if (current) void store.patchConversation(chatId, { customPromptSegments: next(segmentsOf(current)) });
  };
  return (
    <section className="custom-segments">
      <h3>🧾 Your custom segments</h3>
      <p className="analysis-note">Named, independently-toggleable instructions for THIS chat only. New ones start OFF — nothing extra is sent until you switch one on. Sent last, after everything above.</p>
      {segments.length === 0 && <p className="analysis-empty">No custom segments yet in this chat.</p>}
      {segments.map((s) => {
        const tokens = segmentTokens(s);
        return (
          <details key={s.id} className="segment-row" open={!s.content.trim() || undefined}>
            <summary>
              <button type="button" title={s.on ? 'On — click to turn off' : 'Off — click to turn on'} onClick={(e) => (e.preventDefault(), change((l) => withSegmentFields(l, s.id, { on: !s.on })))}>
                {s.on ? '● On' : '○ Off'}
              </button>
              <input aria-label="Segment name" value={s.name} onClick={(e) => e.preventDefault()} onChange={(e) => change((l) => withSegmentFields(l, s.id, { name: e.target.value }))} />
              <span className="segment-size">{tokens ? `~${formatCount(tokens)} tok` : 'off'}</span>
              <button type="button" title="Delete this segment" onClick={(e) => (e.preventDefault(), change((l) => withoutSegment(l, s.id)))}>
                <span aria-hidden="true">🗑</span>
              </button>
            </summary>
            <textarea
              rows={4}
              aria-label="Segment text"
              placeholder="What should the model always do/know when this segment is on?"
              value={s.content}
              onChange={(e) => change((l) => withSegmentFields(l, s.id, { content: e.target.value }))}
            />
          </details>
        );
      })}
      <div className="segment-actions">
        <button type="button" onClick={() => change((l) => [...l, newSegment()])}>
          ＋ New segment
        </button>
        <select title="Insert a saved skill into this chat" value="" onChange={(e) => e.target.value && change((l) => withSkill(l, e.target.value))}>
          <option value="">＋ Add a skill…</option>
          {SKILL_TEMPLATES.map((t) => (
            <option key={t.id} value={t.id} title={t.blurb}>
              {t.name}
            </option>
          ))}
        </select>
        <span className="analysis-note">{SKILL_TEMPLATES.map((t) => t.blurb).join(' · ')}</span>
      </div>
    </section>
  );
}
