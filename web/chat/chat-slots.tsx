// The chat road's parts of the chat view: the transcript and the composer.

import type { FrameStore } from '../store/frame-store';
import { registeredSlots, type ChatSlots } from '../store/slots';
import { useFrameSelect } from '../store/use-frame';
import type { Conversation } from '../storage/records';
import { Composer } from './composer/Composer';
import { chatRoadOf, windowChatOf } from './generation/window-road';
import { NamingNote, SmartNameItem } from './naming/NamingViews';
import { registerSizingSlots } from './sizing/register';
import { Transcript } from './transcript/Transcript';

export function registerChatSlots(slots: ChatSlots = registeredSlots): void {
  registerSizingSlots();
  slots.transcript = ({ store, chat }) => {
    const road = chatRoadOf(store);
    return road && chat ? <Transcript key={chat.id} store={store} chat={chat} road={road} /> : null;
  };
  slots.composer = ({ store, chat }) => {
    const road = chatRoadOf(store);
    return road ? <Composer store={store} chat={chat} road={road} /> : null;
  };
  slots.errorActions = ({ store, chat }) => <ResendAction store={store} chat={chat} />;
  slots.rowMenuActions = ({ store, chat, close }) => {
    const naming = windowChatOf(store)?.naming;
    return naming ? <SmartNameItem naming={naming} chat={chat} close={close} /> : null;
  };
  slots.rowTitleNote = ({ store, chat }) => {
    const naming = windowChatOf(store)?.naming;
    return naming ? <NamingNote naming={naming} chat={chat} /> : null;
  };
}

/** "↻ Resend" for a question left unanswered; it follows the chat's replies itself, which the error bar does not. */
function ResendAction({ store, chat }: { store: FrameStore; chat: Conversation | undefined }) {
  const replies = useFrameSelect(store, (s) => (chat ? s.generations[chat.id]?.length ?? 0 : 0));
  const road = chatRoadOf(store);
  const last = chat?.messages[chat.messages.length - 1];
  if (!road || !chat || !last?.id || last.role !== 'user' || replies) return null;
  return (
    <button
      type="button"
      title="Resend — that question is unanswered. Deletes it and sends a fresh identical copy, instead of leaving two near-duplicate questions if you retype and hit Enter."
      onClick={() => road.resend(chat.id, last.id)}
    >
      ↻ Resend
    </button>
  );
}
