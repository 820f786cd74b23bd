// The estimate of the next send, computed once per change of the chat, the
// draft or the model list rather than on every repaint.

import { useMemo } from 'react';
import type { FrameState } from '../../store/frame-store';
import { chatDocumentSplit } from '../generation/reference-documents';
import type { Conversation } from '../../storage/records';
import { resolveUsableModel } from '../../models/usable-model';
import { contextFill } from './stats-rules';

export function useNextContext(state: Pick<FrameState, 'settings' | 'liveModels' | 'folders' | 'conversations'>, chat: Conversation | undefined, draft: string) {
  const window = chat ? state.liveModels.find((m) => m.id === resolveUsableModel(state.settings, chat.model))?.contextTokens : undefined;
  const { folders, conversations, settings } = state;
  return useMemo(
    () => (chat ? contextFill(chat, settings, chatDocumentSplit({ folders, conversations }, chat, settings), draft, window) : undefined),
    [chat, settings, folders, conversations, draft, window],
  );
}
