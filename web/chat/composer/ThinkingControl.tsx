import { useEffect, useRef, useState } from 'react';
import type { FrameStore } from '../../store/frame-store';
import { useFrameSelect } from '../../store/use-frame';
import { effectiveModel } from '../../store/top-bar';
import type { Conversation } from '../../storage/records';
import { THINKING_LEVELS, levelDisabled, levelInForce, levelLabel, thinkingSupport } from './thinking-rules';

/** The 🧠 button and its menu: the chat's thinking level, or the default with no chat. */
export function ThinkingControl({ store, chat }: { store: FrameStore; chat: Conversation | undefined }) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const settings = useFrameSelect(store, (s) => s.settings);
  const liveModels = useFrameSelect(store, (s) => s.liveModels);
  const model = effectiveModel(chat, settings, undefined);
  const support = thinkingSupport(model, liveModels.find((m) => m.id === model));
  const level = levelInForce(chat?.thinkingLevel, settings.thinkingLevel);
  const label = levelLabel(level);

  useEffect(() => {
    if (!open) return;
    const away = (e: MouseEvent) => root.current && !root.current.contains(e.target as Node) && setOpen(false);
    document.addEventListener('mousedown', away);
    return () => document.removeEventListener('mousedown', away);
  }, [open]);

  const choose = (id: string) => {
    setOpen(false);
    if (chat) void store.patchConversation(chat.id, { thinkingLevel: id });
    else void store.updateSettings((s) => ({ ...s, thinkingLevel: id }));
  };

  return (
    <div className="thinking-control" ref={root}>
      <button
        type="button"
        className={`composer-btn mode-btn${!support.unsupported && level !== 'off' ? ' active' : ''}`}
        title={support.unsupported ? "Model doesn't support reasoning." : `Thinking level: ${label} — how hard reasoning models think before answering. Click to change (per-chat).`}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
      >
        🧠 <span className="mode-label">{support.unsupported ? 'think' : label.toLowerCase()}</span>
      </button>
      {open && (
        <div className="thinking-menu" role="menu" aria-label="Thinking level">
          <div className="thinking-menu-title">Thinking level</div>
          {support.message && <div className="thinking-menu-note">{support.message}</div>}
          {THINKING_LEVELS.map((l) => (
            <button key={l.id} type="button" role="menuitem" disabled={levelDisabled(l.id, support)} onClick={() => choose(l.id)}>
              <span className="thinking-entry-label">{l.label}</span>
              <span className="thinking-entry-desc">{l.description}</span>
              {l.id === level && <span className="thinking-check">✓</span>}
            </button>
          ))}
          {chat && (
            <button
              type="button"
              role="menuitem"
              title="Make this chat's level the default for new chats"
              disabled={levelDisabled(level, support)}
              onClick={() => {
                setOpen(false);
                void store.updateSettings((s) => ({ ...s, thinkingLevel: level }));
              }}
            >
              Set “{label}” as default
            </button>
          )}
        </div>
      )}
    </div>
  );
}
