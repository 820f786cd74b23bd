// The Image studio overlay: the conversation with the art director, drafts
// with their generate and finalize controls, and the model and size choice.

import { useEffect, useRef, useState } from 'react';
import type { Settings } from '../storage/settings';
import type { StudioSession } from './studio-session';
import { IMAGE_STUDIO_MODELS, IMAGE_STUDIO_SIZES, isOpenRouterImageModel, sizeLabel, withoutFirstPrompt, type StudioMessage } from './studio-rules';
import { useLayerFocus } from '../ui/focus';
import { useSubscribed } from './use-subscribed';
import './images.css';

interface Props {
  session: StudioSession;
  visible: boolean;
  onSaveDefaults(model: string, size: number): void;
  onClose(): void;
  settings?: Settings;
}

function Message({ m, drafts, busy, session }: { m: StudioMessage; drafts: number; busy: boolean; session: StudioSession }) {
  if (m.hidden) return null;
  if (m.draft) {
    const d = m.draft;
    return (
      <div className="studio-msg director">
        <div className="studio-who">Draft {m.draftNo}</div>
        <img className="studio-draft" src={d.dataUrl} alt={d.prompt.slice(0, 40)} title={d.prompt} />
        <div className="studio-size">{d.w}×{d.h}</div>
        <div className="studio-finalize">
          Finalize as:
          <button type="button" disabled={busy} onClick={() => void session.finalize(d, 1)}>original</button>
          <button type="button" disabled={busy} onClick={() => void session.finalize(d, 2)}>⬆ 2×</button>
          <button type="button" disabled={busy} onClick={() => void session.finalize(d, 4)}>4×</button>
        </div>
      </div>
    );
  }
  const text = m.role === 'director' ? withoutFirstPrompt(m.text) : m.text;
  return (
    <div className={`studio-msg ${m.role}`}>
      {m.role === 'director' && <div className="studio-who">🎨 Director</div>}
      {text && <div className="studio-text">{text}</div>}
      {m.prompt && (
        <div className="studio-prompt">
          <pre>{m.prompt}</pre>
          <button type="button" disabled={busy} onClick={() => void session.draw(m.prompt!)}>✦ Generate draft {drafts + 1}</button>
        </div>
      )}
    </div>
  );
}

export function ImageStudio({ session, visible, onSaveDefaults, onClose }: Props) {
  useSubscribed(session);
  const s = session.state;
  const busy = s.busy !== '';
  const [defaultsSaved, setDefaultsSaved] = useState(false);
  const thread = useRef<HTMLDivElement>(null);

  const card = useRef<HTMLDivElement>(null);
  useLayerFocus(card, { modal: true, open: visible, onEscape: onClose });
  useEffect(() => {
    thread.current?.scrollTo({ top: thread.current.scrollHeight });
  }, [s.thread.length, s.busy]);

  if (!visible) return null;
  const openRouter = isOpenRouterImageModel(s.model);
  return (
    <div className="studio-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={card} className="studio-card" role="dialog" aria-modal="true" aria-label="Image studio">
        <header className="studio-head">
          <div>
            <h2>🎨 Image studio</h2>
            <span className="studio-sub">describe → draft → examine → refine → finalize</span>
          </div>
          <div className="studio-head-actions">
            {s.savedFlash && <span className="studio-flash">✓ saved</span>}
            <button type="button" title="Start over (clears this conversation)" disabled={busy} onClick={() => session.startOver()}><span aria-hidden="true">🆕</span></button>
            <button type="button" title="Close — your conversation is kept (click outside or Esc also works)" onClick={onClose}>✕ Close</button>
          </div>
        </header>
        <div className="studio-controls">
          <select aria-label="Image model" value={s.model} disabled={busy} onChange={(e) => session.setModel(e.target.value)}>
            {IMAGE_STUDIO_MODELS.map((m) => <option key={m.id} value={m.id}>{m.label}</option>)}
          </select>
          <select aria-label="Draft size" value={s.size} disabled={busy || openRouter} onChange={(e) => session.setSize(Number(e.target.value))}>
            {IMAGE_STUDIO_SIZES.map((n) => <option key={n} value={n}>{sizeLabel(n)}</option>)}
          </select>
          <button
            type="button"
            onClick={() => {
              onSaveDefaults(s.model, s.size);
              setDefaultsSaved(true);
              setTimeout(() => setDefaultsSaved(false), 2_000);
            }}
          >
            {defaultsSaved ? 'Defaults saved ✓' : 'Use model and size as defaults'}
          </button>
        </div>
        <div className="studio-thread" ref={thread}>
          {s.thread.map((m, i) => <Message key={i} m={m} drafts={s.drafts} busy={busy} session={session} />)}
          {busy && <div className="studio-busy">{s.busy}</div>}
          {s.error && <div className="studio-error" role="alert">{s.error}</div>}
        </div>
        <form
          className="studio-input"
          onSubmit={(e) => {
            e.preventDefault();
            void session.send();
          }}
        >
          <textarea
            aria-label="Message to the director"
            value={s.input}
            placeholder={s.drafts ? 'Reply, or tell me what to change…' : 'Roughly describe the image…'}
            onChange={(e) => session.setInput(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.shiftKey) {
                e.preventDefault();
                void session.send();
              }
            }}
          />
          <button type="submit" disabled={busy || !s.input.trim()}>Send</button>
        </form>
      </div>
    </div>
  );
}
