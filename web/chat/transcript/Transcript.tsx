import { useLayoutEffect, useMemo, useRef, type ReactNode, type RefObject } from 'react';
import { Virtuoso } from 'react-virtuoso';
import type { Generation, FrameStore } from '../../app/state/frame-store';
import { effectiveModel } from '../../app/state/top-bar';
import { useFrame } from '../../app/state/use-frame';
import type { Conversation, Message } from '../../storage/records';
import { modelLabel } from '../catalogue';
import type { ChatRoad } from '../generation/chat-road';
import { messageCostUsd } from '../usage-cost';
import { LiveReply, type LiveReplyHandlers } from './LiveReply';
import { MessageView, type MessageHandlers } from './MessageView';
import './transcript.css';

export const LONG_CHAT_MESSAGES = 80;
const AT_BOTTOM_PX = 80;

type Item = { kind: 'message'; message: Message; index: number } | { kind: 'generation'; generation: Generation };

const itemKey = (item: Item) => (item.kind === 'message' ? item.message.id || `m${item.index}` : `gen-${item.generation.id}`);

/** One stable handler object whose members call the current store and road. */
function useHandlers(store: FrameStore, road: ChatRoad, chatId: string): MessageHandlers & LiveReplyHandlers {
  const current = useRef({ store, road, chatId });
  current.current = { store, road, chatId };
  return useMemo(
    () => ({
      toggleDelete(id: string) {
        const { store: s, chatId: c } = current.current;
        const chat = s.state.conversations.find((x) => x.id === c);
        if (!chat) return;
        void s.commitConversation({ ...chat, messages: chat.messages.map((m) => (m.id === id ? toggled(m) : m)) });
      },
      stop: (id: string) => current.current.road.stopGeneration(id),
      answerNow: (id: string) => current.current.road.answerNowGeneration(id),
      dismissLoop: (id: string) => current.current.road.dismissLoopWarning(id),
      dismissThink: (id: string) => current.current.road.dismissThinkWarning(id),
    }),
    [],
  );
}

function toggled(m: Message): Message {
  if (!m.deleted) return { ...m, deleted: true };
  const { deleted: _gone, ...rest } = m;
  return rest;
}

/** Follows the end of the plain list while the reader is there; leaving it by scrolling stops the following. */
function useFollowEnd(listRef: RefObject<HTMLDivElement | null>, chatId: string, messageCount: number, liveLength: number, queued: number) {
  const atBottom = useRef(true);
  const scroller = () => listRef.current?.closest('.transcript') as HTMLElement | null;
  const toEnd = () => {
    const el = scroller();
    if (el) el.scrollTop = el.scrollHeight;
  };
  useLayoutEffect(() => {
    atBottom.current = true;
    toEnd();
    const el = scroller();
    if (!el) return;
    const onScroll = () => (atBottom.current = el.scrollHeight - el.scrollTop - el.clientHeight < AT_BOTTOM_PX);
    el.addEventListener('scroll', onScroll);
    const observer = new ResizeObserver(() => atBottom.current && toEnd());
    if (listRef.current) observer.observe(listRef.current);
    return () => {
      el.removeEventListener('scroll', onScroll);
      observer.disconnect();
    };
  }, [chatId]);
  useLayoutEffect(() => {
    atBottom.current = true;
  }, [queued]);
  useLayoutEffect(() => {
    if (atBottom.current) toEnd();
  }, [messageCount, liveLength, queued]);
}

export function Transcript({ store, chat, road }: { store: FrameStore; chat: Conversation; road: ChatRoad }) {
  const state = useFrame(store);
  const generations = state.generations[chat.id] ?? [];
  const handlers = useHandlers(store, road, chat.id);
  const label = modelLabel(effectiveModel(chat, state.settings, undefined));
  const dual = chat.mode === 'dual';
  const listRef = useRef<HTMLDivElement>(null);
  const liveLength = generations.reduce((n, g) => n + (g.text?.length ?? 0), 0);
  useFollowEnd(listRef, chat.id, chat.messages.length, liveLength, generations.length);

  const message = (m: Message) => <MessageView message={m} cost={m.role === 'assistant' ? messageCostUsd(m, state.liveModels) : undefined} handlers={handlers} />;
  const live = (g: Generation) => <LiveReply key={`gen-${g.id}`} generation={g} modelLabel={label} dual={dual} handlers={handlers} />;

  if (chat.messages.length > LONG_CHAT_MESSAGES) {
    const items: Item[] = [...chat.messages.map((m, index) => ({ kind: 'message' as const, message: m, index })), ...generations.map((g) => ({ kind: 'generation' as const, generation: g }))];
    return (
      <Virtuoso
        key={chat.id}
        className="transcript-list long"
        style={{ height: '100%' }}
        data={items}
        initialTopMostItemIndex={{ index: items.length - 1, align: 'end' }}
        followOutput="auto"
        increaseViewportBy={800}
        atBottomThreshold={AT_BOTTOM_PX}
        computeItemKey={(_i, item) => itemKey(item)}
        itemContent={(_i, item) => <div className="v-item">{item.kind === 'message' ? message(item.message) : live(item.generation)}</div>}
      />
    );
  }

  const anchored = new Set(chat.messages.map((m) => m.id));
  const unanchored = generations.filter((g) => !g.anchorId || !anchored.has(g.anchorId));
  const rows: ReactNode[] = chat.messages.map((m, index) => (
    <div key={m.id || `m${index}`} className="msg-wrap" data-role={m.role} data-id={m.id}>
      {message(m)}
      {generations.filter((g) => g.anchorId === m.id).map(live)}
    </div>
  ));
  return (
    <div className="transcript-list" ref={listRef}>
      {rows}
      {unanchored.map(live)}
    </div>
  );
}
