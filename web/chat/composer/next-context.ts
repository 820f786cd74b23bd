// The estimate of the next send, computed once per change of the chat, the
// draft or the model list rather than on every repaint.

import { useMemo } from 'react';
import type { FrameState } from '../../app/state/frame-store';
import type { Conversation } from '../../storage/records';
import { resolveUsableModel } from '../usable-model';
import { contextFill } from './stats-rules';

export function useNextContext(state: Pick<FrameState, 'settings' | 'liveModels'>, chat: Conversation | undefined, draft: string) {
  const window = chat ? state.liveModels.find((m) => m.id === resolveUsableModel(state.settings, chat.model))?.contextTokens : undefined;
  return useMemo(() => (chat ? contextFill(chat, state.settings, draft, window) : undefined), [chat, state.settings, draft, window]);
}
