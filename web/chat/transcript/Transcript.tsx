import { useLayoutEffect, useMemo, useRef, useState, type Dispatch, type ReactNode, type RefObject, type SetStateAction } from 'react';
import { chatNumberLabel } from '../../storage/conversation';
import { Virtuoso } from 'react-virtuoso';
import type { Generation, FrameStore } from '../../store/frame-store';
import { effectiveModel } from '../../store/top-bar';
import { useChatGenerations, useFrameSelect } from '../../store/use-frame';
import type { Conversation, Message } from '../../storage/records';
import { modelLabel } from '../../models/catalogue';
import type { ChatRoad } from '../generation/chat-road';
import { lastRealIndex } from '../generation/regenerate';
import { messageCostUsd } from '../../providers/usage-cost';
import { drawnByPair, dualLayout } from './dual-pairs';
import { CompactionDivider } from './CompactionDivider';
import { QuickChatHeading } from './QuickChatHeading';
import { DualColumns } from './DualColumns';
import { LiveReply, type LiveReplyHandlers } from './LiveReply';
import { MessageView, type MessageHandlers } from './MessageView';
import { messageTools } from './message-actions';
import { useChatNavigation } from './ChatNavigation';
import './transcript.css';

export const LONG_CHAT_MESSAGES = 80;
const AT_BOTTOM_PX = 80;

type Item = { message: Message; index: number };

const itemKey = (_index: number, item: Item) => item.message.id || `m${item.index}`;

/** One stable handler object whose members call the current store and road. */
function useHandlers(store: FrameStore, road: ChatRoad, chatId: string, edit: EditState): MessageHandlers & LiveReplyHandlers {
  const current = useRef({ store, road, chatId, edit });
  current.current = { store, road, chatId, edit };
  return useMemo(
    () => ({
      startEdit: (m: Message) => current.current.edit.set({ id: m.id, text: m.content }),
      setEditText: (text: string) => current.current.edit.set((e) => (e ? { ...e, text } : e)),
      cancelEdit: () => current.current.edit.set(null),
      saveEdit(resend: boolean) {
        const { road: r, chatId: c, edit: e } = current.current;
        if (!e.value || !e.value.text.trim()) return;
        if (resend) {
          if (r.saveAndResend(c, e.value.id, e.value.text)) e.set(null);
        } else {
          r.saveEdit(c, e.value.id, e.value.text);
          e.set(null);
        }
      },
      resend: (id: string) => current.current.road.resend(current.current.chatId, id),
      redo: (sharper: boolean) => current.current.road.redoLast(current.current.chatId, sharper),
      switchBranch: (id: string, n: number) => current.current.road.switchBranch(current.current.chatId, id, n),
      toggleDelete(id: string) {
        const { store: s, chatId: c } = current.current;
        const chat = s.state.conversations.find((x) => x.id === c);
        if (!chat) return;
        void s.commitConversation({ ...chat, messages: chat.messages.map((m) => (m.id === id ? toggled(m) : m)) });
      },
      ...messageTools(() => current.current),
      stop: (id: string) => current.current.road.stopGeneration(id),
      answerNow: (id: string) => current.current.road.answerNowGeneration(id),
      dismissLoop: (id: string) => current.current.road.dismissLoopWarning(id),
      dismissThink: (id: string) => current.current.road.dismissThinkWarning(id),
    }),
    [],
  );
}

interface EditState {
  value: { id: string; text: string } | null;
  set: Dispatch<SetStateAction<{ id: string; text: string } | null>>;
}

function toggled(m: Message): Message {
  if (!m.deleted) return { ...m, deleted: true };
  const { deleted: _gone, ...rest } = m;
  return rest;
}

/**
 * Follows the end of a list while the reader is there; leaving it by scrolling
 * stops the following. What the scroller holds growing (a live reply, a new
 * message), and a view made smaller, are followed from their resize, after the
 * frame's layout: scrolling from the render itself would lay the whole page out
 * again for every streamed piece. `grows` is an element inside the scroller.
 */
function useFollowEnd(grows: RefObject<HTMLDivElement | null>, scrollerOf: (el: HTMLElement) => HTMLElement | null, chatId: string, messageCount: number, queued: number) {
  const atBottom = useRef(true);
  const scroller = () => (grows.current ? scrollerOf(grows.current) : null);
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
    el.addEventListener('scroll', onScroll, { passive: true });
    const observer = new ResizeObserver(() => atBottom.current && toEnd());
    if (grows.current) observer.observe(grows.current);
    for (const held of el.children) observer.observe(held);
    observer.observe(el);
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
  }, [messageCount, queued]);
}

const plainScroller = (list: HTMLElement) => list.closest('.transcript') as HTMLElement | null;
const longScroller = (live: HTMLElement) => live.closest('[data-virtuoso-scroller]') as HTMLElement | null;

/**
 * The long list's live replies, below its items: a growing reply is not an
 * item the list must measure and place again for every streamed piece. They
 * follow the chat's replies themselves, so a delta redraws only them, and
 * follow the list's end (the list's own following would stop at its last item).
 */
function LongListLive({ store, chatId, live }: { store: FrameStore; chatId: string; live: (g: Generation) => ReactNode }) {
  const generations = useChatGenerations(store, chatId);
  const ref = useRef<HTMLDivElement>(null);
  useFollowEnd(ref, longScroller, chatId, 0, generations.length);
  return (
    <div ref={ref} className="long-live">
      {generations.map((g) => (
        <div key={g.id} className="v-item">
          {live(g)}
        </div>
      ))}
    </div>
  );
}

/** Whether two lists of live replies hold the same replies in the same states, whatever they have streamed. */
function sameReplies(a: readonly Generation[], b: readonly Generation[]): boolean {
  return a === b || (a.length === b.length && a.every((g, i) => g.id === b[i].id && g.status === b[i].status && g.startedAt === b[i].startedAt && g.head === b[i].head && g.anchorId === b[i].anchorId));
}

// The virtualised list's header and footer are components of their own that read the divider and the live replies from the list's context.
type LongListContext = { divider: ReactNode; live: ReactNode };
const LONG_LIST_PARTS = {
  Header: ({ context }: { context?: LongListContext }) => <>{context?.divider}</>,
  Footer: ({ context }: { context?: LongListContext }) => <>{context?.live}</>,
};

/** What the list shows above the chat's messages. */
function ChatDivider({ store, chat }: { store: FrameStore; chat: Conversation }) {
  return (
    <>
      <QuickChatHeading store={store} chat={chat} />
      <CompactionDivider store={store} chat={chat} />
    </>
  );
}

export function Transcript({ store, chat, road }: { store: FrameStore; chat: Conversation; road: ChatRoad }) {
  const long = chat.messages.length > LONG_CHAT_MESSAGES;
  // The chat's own live replies, settings and prices: deltas of other chats pass by. The long list draws its
  // live replies in a part of their own, so it follows only which replies there are, not what they stream.
  const generations = useChatGenerations(store, chat.id, long ? sameReplies : Object.is);
  const settings = useFrameSelect(store, (s) => s.settings);
  const liveModels = useFrameSelect(store, (s) => s.liveModels);
  const [editing, setEditing] = useState<{ id: string; text: string } | null>(null);
  const handlers = useHandlers(store, road, chat.id, { value: editing, set: setEditing });
  const idle = generations.length === 0;
  // Keep-warm pings land after the last reply; Redo and Sharper stay on that reply.
  const last = chat.messages[lastRealIndex(chat.messages)];
  const chatLabel = chatNumberLabel(chat);
  const label = modelLabel(effectiveModel(chat, settings, undefined));
  const dual = chat.mode === 'dual';
  const listRef = useRef<HTMLDivElement>(null);
  useFollowEnd(listRef, plainScroller, chat.id, chat.messages.length, generations.length);
  const dualView = useMemo(() => dualLayout(chat, generations, long), [chat, generations, long]);
  const items = useMemo<Item[]>(() => (long ? chat.messages.map((m, index) => ({ message: m, index })) : []), [long, chat.messages]);
  const nav = useChatNavigation(chat, listRef, long, dualView.shown?.columns.every((c) => c.generation) ?? false);

  const message = (m: Message) => (
    <MessageView
      message={m}
      cost={m.role === 'assistant' ? messageCostUsd(m, liveModels) : undefined}
      handlers={handlers}
      canRedo={idle && m === last && m.role === 'assistant'}
      canResend={idle && m === last && m.role === 'user'}
      editText={editing?.id === m.id ? editing.text : undefined}
      chatLabel={chatLabel}
      parallel={dualView.parallel.has(m.id)}
      voiceMode={settings.voiceMode}
      subtextAsk={settings.subtextAsk}
    />
  );
  const live = (g: Generation) => <LiveReply key={`gen-${g.id}`} generation={g} modelLabel={label} dual={dual} handlers={handlers} artifactSettings={settings} />;
  // A changed context redraws the long list's items: it changes with the chat and its settings, not with a streamed piece.
  const context = useMemo<LongListContext | undefined>(
    () => (long ? { divider: <ChatDivider store={store} chat={chat} />, live: <LongListLive store={store} chatId={chat.id} live={live} /> } : undefined),
    [long, store, chat, label, dual, handlers, settings],
  );

  if (long) {
    return (
      <>
        <Virtuoso
          {...nav.virtuoso}
          key={chat.id}
          className="transcript-list long"
          style={{ height: '100%' }}
          data={items}
          initialTopMostItemIndex={{ index: items.length - 1, align: 'end' }}
          followOutput={false}
          increaseViewportBy={800}
          atBottomThreshold={AT_BOTTOM_PX}
          computeItemKey={itemKey}
          context={context}
          components={LONG_LIST_PARTS}
          itemContent={(_i, item) => <div className="v-item">{message(item.message)}</div>}
        />
        {nav.element}
      </>
    );
  }

  const anchored = new Set(chat.messages.map((m) => m.id));
  const unanchored = generations.filter((g) => !g.anchorId || !anchored.has(g.anchorId));
  const pair = dualView.shown;
  const inPair = drawnByPair(pair);
  const pairLive = pair?.columns.some((c) => c.generation) ?? false;
  const rows: ReactNode[] = chat.messages.map((m, index) => (
    <div key={m.id || `m${index}`} className="msg-wrap" data-role={m.role} data-id={m.id}>
      {!inPair.has(m.id) && message(m)}
      {generations.filter((g) => g.anchorId === m.id && !inPair.has(g.id)).map(live)}
      {pair && pair.anchorId === m.id && <DualColumns columns={pair.columns} modelLabel={label} now={pairLive ? Date.now() : 0} handlers={handlers} />}
    </div>
  ));
  return (
    <div className="transcript-list" ref={listRef}>
      <ChatDivider store={store} chat={chat} />
      {rows}
      {unanchored.map(live)}
      {nav.element}
    </div>
  );
}
