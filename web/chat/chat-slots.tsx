// The chat road's parts of the chat view: the transcript and the composer.

import { registeredSlots, type ChatSlots } from '../store/slots';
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
  slots.errorActions = ({ store, chat }) => {
    const road = chatRoadOf(store);
    const last = chat?.messages[chat.messages.length - 1];
    if (!road || !chat || !last?.id || last.role !== 'user' || (store.state.generations[chat.id] ?? []).length) return null;
    return (
      <button
        type="button"
        title="Resend — that question is unanswered. Deletes it and sends a fresh identical copy, instead of leaving two near-duplicate questions if you retype and hit Enter."
        onClick={() => road.resend(chat.id, last.id)}
      >
        ↻ Resend
      </button>
    );
  };
  slots.rowMenuActions = ({ store, chat, close }) => {
    const naming = windowChatOf(store)?.naming;
    return naming ? <SmartNameItem naming={naming} chat={chat} close={close} /> : null;
  };
  slots.rowTitleNote = ({ store, chat }) => {
    const naming = windowChatOf(store)?.naming;
    return naming ? <NamingNote naming={naming} chat={chat} /> : null;
  };
}
