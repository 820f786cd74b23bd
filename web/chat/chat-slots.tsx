// The chat road's parts of the chat view: the transcript and the composer.

import { registeredSlots, type ChatSlots } from '../app/frame/slots';
import { Composer } from './composer/Composer';
import { chatRoadOf } from './generation/window-road';
import { Transcript } from './transcript/Transcript';

export function registerChatSlots(slots: ChatSlots = registeredSlots): void {
  slots.transcript = ({ store, chat }) => {
    const road = chatRoadOf(store);
    return road && chat ? <Transcript key={chat.id} store={store} chat={chat} road={road} /> : null;
  };
  slots.composer = ({ store, chat }) => {
    const road = chatRoadOf(store);
    return road ? <Composer store={store} chat={chat} road={road} /> : null;
  };
}
