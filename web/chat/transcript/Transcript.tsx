import { ReplyAnnouncer } from './ReplyAnnouncer';
import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type ComponentProps, type Dispatch, type ReactNode, type RefObject, type SetStateAction } from 'react';
import { chatNumberLabel } from '../../storage/conversation';
import { Virtuoso, type VirtuosoHandle, type VirtuosoProps } from 'react-virtuoso';
import type { Generation, FrameStore } from '../../store/frame-store';
import { effectiveModel } from '../../store/top-bar';
import { useChatGenerations, useFrameSelect } from '../../store/use-frame';
import type { Conversation, Message } from '../../storage/records';
import { modelLabel } from '../../models/catalogue';
import type { ChatRoad } from '../generation/chat-road';
import { lastRealIndex } from '../generation/regenerate';
import { afterAnswers } from '../generation/reply-message';
import { NO_ROUTE } from '../generation/send-route';
import { windowChatOf } from '../generation/window-road';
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

/** What of a chat's live replies the long list and its pairs depend on; a streamed piece leaves it as it is. */
const replyShape = (generations: readonly Generation[]) => generations.map((g) => [g.id, g.status, g.anchorId, g.head, g.startedAt].join(' ')).join('\n');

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
 * scrolling stops the following. A streamed piece is followed as it is drawn,
 * so that the scroll's event comes in the frame that paints the piece, not in
 * a frame of its own; other growth, and a view made smaller, from their resize.
 */
function useFollowEnd(listRef: RefObject<HTMLDivElement | null>, chatId: string, messageCount: number, live: readonly Generation[]) {
  const queued = live.length;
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
    // Only a move up leaves the end: a scroll event can come after the reply grew again, still at the place it was put.
    let top = el.scrollTop;
    const onScroll = () => {
      const near = el.scrollHeight - el.scrollTop - el.clientHeight < AT_BOTTOM_PX;
      if (near || el.scrollTop < top - 1) atBottom.current = near;
      top = el.scrollTop;
    };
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
  }, [messageCount, live]);
}

interface LongListContext {
  divider: ReactNode;
  live: ReactNode;
}

// The virtualised list's header and footer are components of their own that read the divider and the live
// replies from the list's context. The live replies follow the items in the footer: a streamed piece grows
// the footer, and the list does not measure and place its items again for it.
const LONG_LIST_PARTS = {
  Header: ({ context }: { context?: LongListContext }) => <>{context?.divider}</>,
  Footer: ({ context }: { context?: LongListContext }) => <>{context?.live}</>,
};
const LONG_LIST_STYLE = { height: '100%' };

/** The virtualised list; drawn again only when its items, their drawing or the chat change. */
const LongList = memo(function LongList(props: VirtuosoProps<Item, LongListContext> & { ref: RefObject<VirtuosoHandle | null> }) {
  return (
    <Virtuoso
      {...props}
      className="transcript-list long"
      style={LONG_LIST_STYLE}
      followOutput="auto"
      increaseViewportBy={800}
      skipAnimationFrameInResizeObserver
      atBottomThreshold={AT_BOTTOM_PX}
      computeItemKey={itemKey}
      components={LONG_LIST_PARTS}
    />
  );
});

interface StoredLiveReplyProps extends Omit<ComponentProps<typeof LiveReply>, 'generation'> {
  store: FrameStore;
  chatId: string;
  id: string;
  /** Called as the reply grows, for the list to follow its end. */
  grew(): void;
}

/** A live reply below the long list, drawn from the store on each of its own streamed pieces. */
function StoredLiveReply({ store, chatId, id, grew, ...props }: StoredLiveReplyProps) {
  const generation = useFrameSelect(store, (s) => s.generations[chatId]?.find((g) => g.id === id));
  useLayoutEffect(grew, [generation]);
  return generation ? <LiveReply generation={generation} {...props} /> : null;
}

function TranscriptHeading({ store, chat }: { store: FrameStore; chat: Conversation }) {
  return (
    <>
      <QuickChatHeading store={store} chat={chat} />
      <CompactionDivider store={store} chat={chat} />
    </>
  );
}

export function Transcript({ store, chat, road }: { store: FrameStore; chat: Conversation; road: ChatRoad }) {
  // The chat's own live replies, settings and prices: deltas of other chats pass by.
  const generations = useChatGenerations(store, chat.id);
  const settings = useFrameSelect(store, (s) => s.settings);
  const liveModels = useFrameSelect(store, (s) => s.liveModels);
  const [editing, setEditing] = useState<{ id: string; text: string } | null>(null);
  const handlers = useHandlers(store, road, chat.id, { value: editing, set: setEditing });
  // A team run writing its reply counts as generating: Redo then would leave the question two live answers.
  const route = windowChatOf(store)?.route ?? NO_ROUTE;
  const teamBusy = useSyncExternalStore(route.subscribe, route.busy);
  const idle = generations.length === 0 && !teamBusy;
  // Keep-warm pings land after the last reply; Redo and Sharper stay on that reply.
  const last = chat.messages[lastRealIndex(chat.messages)];
  const chatLabel = chatNumberLabel(chat);
  const label = modelLabel(effectiveModel(chat, settings, undefined));
  const dual = chat.mode === 'dual';
  const listRef = useRef<HTMLDivElement>(null);
  useFollowEnd(listRef, chat.id, chat.messages.length, generations);
  const long = chat.messages.length > LONG_CHAT_MESSAGES;
  const shape = replyShape(generations);
  // The long list draws no pair, so only the replies' shape reaches its layout.
  const dualView = useMemo(() => dualLayout(chat, generations, long), [chat, long, long ? shape : generations]);
  // The messages' items are built once per change of the chat.
  const items = useMemo<Item[]>(() => (long ? chat.messages.map((m, index) => ({ message: m, index })) : []), [long, chat.messages]);
  const nav = useChatNavigation(chat, listRef, long, dualView.shown?.columns.every((c) => c.generation) ?? false);

  const message = useCallback(
    (m: Message) => (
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
    ),
    [liveModels, handlers, idle, last, editing, chatLabel, dualView.parallel, settings.voiceMode, settings.subtextAsk],
  );
  const live = (g: Generation) => <LiveReply key={`gen-${g.id}`} generation={g} modelLabel={label} dual={dual} handlers={handlers} artifactSettings={settings} />;
  // The long list's parts keep their identity through a stream, so a streamed piece redraws only its reply,
  // and the list is told of its growth: it follows its end by itself only when its items change.
  const grew = nav.followLongEnd;
  const itemContent = useCallback((_i: number, item: Item) => <div className="v-item">{message(item.message)}</div>, [message]);
  const liveIds = useMemo(() => (long ? generations.map((g) => g.id) : []), [long, shape]);
  const liveReplies = useMemo(
    () =>
      liveIds.map((id) => (
        <div key={`gen-${id}`} className="v-item">
          <StoredLiveReply store={store} chatId={chat.id} id={id} grew={grew} modelLabel={label} dual={dual} handlers={handlers} artifactSettings={settings} />
        </div>
      )),
    [liveIds, store, chat.id, grew, label, dual, handlers, settings],
  );
  const context = useMemo(() => ({ divider: <TranscriptHeading store={store} chat={chat} />, live: liveReplies }), [store, chat, liveReplies]);
  const firstItem = useMemo(() => ({ index: items.length - 1, align: 'end' as const }), [chat.id]);

  if (long) {
    return (
      <>
        <LongList {...nav.virtuoso} key={chat.id} data={items} initialTopMostItemIndex={firstItem} context={context} itemContent={itemContent} />
        {nav.element}
        <ReplyAnnouncer chat={chat} />
      </>
    );
  }

  // A live reply streams where it will be stored: after the answers its question already has (a Redo's old one).
  const placeOf = new Map(generations.map((g) => [g.id, chat.messages[afterAnswers(chat.messages, g.anchorId)]?.id]));
  const unanchored = generations.filter((g) => !placeOf.get(g.id));
  const pair = dualView.shown;
  const inPair = drawnByPair(pair);
  const pairLive = pair?.columns.some((c) => c.generation) ?? false;
  const rows: ReactNode[] = chat.messages.map((m, index) => (
    <div key={m.id || `m${index}`} className="msg-wrap" data-role={m.role} data-id={m.id}>
      {!inPair.has(m.id) && message(m)}
      {generations.filter((g) => m.id && placeOf.get(g.id) === m.id && !inPair.has(g.id)).map(live)}
      {pair && pair.anchorId === m.id && <DualColumns columns={pair.columns} modelLabel={label} now={pairLive ? Date.now() : 0} handlers={handlers} />}
    </div>
  ));
  return (
    <div className="transcript-list" ref={listRef}>
      <TranscriptHeading store={store} chat={chat} />
      {rows}
      {unanchored.map(live)}
      {nav.element}
      <ReplyAnnouncer chat={chat} />
    </div>
  );
}
