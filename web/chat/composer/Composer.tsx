import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { FrameStore } from '../../app/state/frame-store';
import { useFrame } from '../../app/state/use-frame';
import type { Conversation } from '../../storage/records';
import type { ChatRoad } from '../generation/chat-road';
import { composerPlaceholder, draftKey } from './composer-rules';
import { RecoveryBanner } from './RecoveryBanner';
import { StatsBar } from './StatsBar';
import './composer.css';

const DRAFT_SAVE_MS = 300;

const isTouch = () => typeof window !== 'undefined' && ('ontouchstart' in window || navigator.maxTouchPoints > 0);

function readDraft(chat: Conversation | undefined): string {
  const key = draftKey(chat);
  if (!key) return '';
  try {
    return localStorage.getItem(key) ?? '';
  } catch {
    return '';
  }
}

function writeDraft(chat: Conversation | undefined, text: string): void {
  const key = draftKey(chat);
  if (!key) return;
  try {
    if (text) localStorage.setItem(key, text);
    else localStorage.removeItem(key);
  } catch {
    // a draft that cannot be kept is only lost on reload
  }
}

export function Composer({ store, chat, road }: { store: FrameStore; chat: Conversation | undefined; road: ChatRoad }) {
  const state = useFrame(store);
  const [text, setText] = useState(() => readDraft(chat));
  const box = useRef<HTMLTextAreaElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const shown = useRef(chat);
  shown.current = chat;
  const generations = chat ? state.generations[chat.id] ?? [] : [];
  const streaming = generations.filter((g) => g.status === 'streaming');
  const canSend = chat?.mode === 'dual' || generations.length === 0;

  useEffect(() => {
    clearTimeout(timer.current);
    setText(readDraft(chat));
  }, [chat?.id]);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${el.scrollHeight + el.offsetHeight - el.clientHeight}px`;
  }, [text]);

  const input = (value: string) => {
    setText(value);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => writeDraft(shown.current, value), DRAFT_SAVE_MS);
  };

  const send = () => {
    const from = chat;
    const result = road.sendFromComposer({ text });
    if (!result.accepted) return;
    clearTimeout(timer.current);
    writeDraft(from, '');
    setText('');
  };

  return (
    <div className="composer-stack">
      <StatsBar store={store} chat={chat} draft={text} />
      <RecoveryBanner offers={road.recovery} />
      <div className="composer">
        <textarea
          ref={box}
          className="composer-box"
          rows={1}
          value={text}
          aria-label="Message"
          placeholder={composerPlaceholder(chat, streaming.map((g) => g.head ?? null), isTouch())}
          onChange={(e) => input(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== 'Enter' || e.shiftKey || e.nativeEvent.isComposing || isTouch()) return;
            e.preventDefault();
            send();
          }}
        />
        {chat && generations.length > 0 && (
          <>
            <button type="button" className="composer-btn" title="Stop thinking and write the answer now from the reasoning so far (or post the partial answer if it's already writing)" onClick={() => road.answerNow(chat.id)}>
              ⏭ Answer now
            </button>
            <button type="button" className="composer-btn stop" onClick={() => road.stopChat(chat.id)}>
              ■ Stop
            </button>
          </>
        )}
        {state.settings.showContinueButton && (
          <button type="button" className="composer-btn" title="Continue — write the next part of the story without typing a prompt" disabled={!canSend || !chat?.messages.length} onClick={() => chat && road.continueStory(chat.id)}>
            Continue ▸
          </button>
        )}
        <button type="button" className="composer-btn send" disabled={!canSend} onClick={send}>
          Send
        </button>
      </div>
    </div>
  );
}
