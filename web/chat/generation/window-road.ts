// The send road of this document's main window: bound to its store, its
// stored keys and its wire records.

import { deviceId } from '../../app/page-helpers';
import type { FrameStore } from '../../app/state/frame-store';
import { createAppendWireCall, streamChatCompletion } from '../model-calls';
import { createChatRoad, type ChatRoad } from './chat-road';
import { startIndexCards } from './index-cards';

const roads = new WeakMap<FrameStore, ChatRoad>();

export function openChatRoad(store: FrameStore, publishLive: () => void): ChatRoad {
  const road = createChatRoad(store, { streamChatCompletion, appendWireCall: createAppendWireCall(store.logEvent), deviceId, publishLive });
  roads.set(store, road);
  startIndexCards(store, { streamChatCompletion });
  return road;
}

export const chatRoadOf = (store: FrameStore): ChatRoad | undefined => roads.get(store);
