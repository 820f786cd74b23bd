// Another road a send may take before the chat's own (the team modes): its
// feature registers how to open it, the window's road opens it once with its
// own model call and scope arm, and asks it first on every send.

import type { FrameStore } from '../../store/frame-store';
import type { Settings } from '../../storage/settings';
import type { ChatStreamRequest } from '../../providers/chat-request';
import type { ChatRoadDeps } from './road-context';

export interface SendRoute {
  /** Takes an armed send; nothing hands it back to the chat's road. */
  take: NonNullable<ChatRoadDeps['teamSend']>;
  subscribe(listener: () => void): () => void;
  /** A run of its own is working: the composer's Send waits. */
  busy(): boolean;
}

export interface SendRouteDeps {
  streamChatCompletion(settings: Settings, request: ChatStreamRequest): Promise<string>;
  /** Whether the scope step is armed for the next message. */
  scopeArmed(): boolean;
}

export const sendRoutes: { open?(store: FrameStore, deps: SendRouteDeps): SendRoute } = {};

/** Never busy: the window has no other road. */
export const NO_ROUTE: Pick<SendRoute, 'subscribe' | 'busy'> = { subscribe: () => () => undefined, busy: () => false };
