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

type Item = { kind: 'message'; message: Message; index: number } | { kind: 'generation'; generation: Generation };

const itemKey = (_index: number, item: Item) => (item.kind === 'message' ? item.message.id || `m${item.index}` : `gen-${item.generation.id}`);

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
 * Follows the end of the plain list while the reader is there; leaving it by
 * scrolling stops the following. A growing live reply, and a view made smaller,
 * are followed from their resize, after the frame's layout: scrolling from the
 * render itself would lay the whole page out again for every streamed piece.
 */
function useFollowEnd(listRef: RefObject<HTMLDivElement | null>, chatId: string, messageCount: number, queued: number) {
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
    // The list grows with a live reply; the view shrinks when the composer's rows below it grow.
    const observer = new ResizeObserver(() => atBottom.current && toEnd());
    if (listRef.current) observer.observe(listRef.current);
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

// The virtualised list's header is a component of its own that reads the divider from the list's context.
const LONG_LIST_PARTS = { Header: ({ context }: { context?: { divider: ReactNode } }) => <>{context?.divider}</> };

export function Transcript({ store, chat, road }: { store: FrameStore; chat: Conversation; road: ChatRoad }) {
  // The chat's own live replies, settings and prices: deltas of other chats pass by.
  const generations = useChatGenerations(store, chat.id);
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
  useFollowEnd(listRef, chat.id, chat.messages.length, generations.length);
  const long = chat.messages.length > LONG_CHAT_MESSAGES;
  const dualView = useMemo(() => dualLayout(chat, generations, long), [chat, generations, long]);
  // The messages' items are built once per change of the chat; a streamed delta only replaces the live ones.
  const messageItems = useMemo<Item[]>(() => (long ? chat.messages.map((m, index) => ({ kind: 'message' as const, message: m, index })) : []), [long, chat.messages]);
  const items = useMemo<Item[]>(
    () => (long ? [...messageItems, ...generations.map((g) => ({ kind: 'generation' as const, generation: g }))] : []),
    [long, messageItems, generations],
  );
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

  const divider = (
    <>
      <QuickChatHeading store={store} chat={chat} />
      <CompactionDivider store={store} chat={chat} />
    </>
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
          followOutput="auto"
          increaseViewportBy={800}
          atBottomThreshold={AT_BOTTOM_PX}
          computeItemKey={itemKey}
          context={{ divider }}
          components={LONG_LIST_PARTS}
          itemContent={(_i, item) => <div className="v-item">{item.kind === 'message' ? message(item.message) : live(item.generation)}</div>}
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
      {divider}
      {rows}
      {unanchored.map(live)}
      {nav.element}
    </div>
  );
}
