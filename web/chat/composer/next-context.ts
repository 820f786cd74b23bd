// The estimate of the next send, computed once per change of the chat, the
// draft or the model list rather than on every repaint. The stats bar and the
// context meter ask for the same one after every keystroke: the last estimate
// is kept, so a long chat is walked once per change, not once per asker.

import type { FrameState } from '../../store/frame-store';
import { chatDocumentSplit } from '../generation/reference-documents';
import type { Conversation } from '../../storage/records';
import { resolveUsableModel } from '../../models/usable-model';
import { contextFill } from './stats-rules';

type Inputs = Pick<FrameState, 'settings' | 'folders' | 'conversations'> & { chat: Conversation; draft: string; window: number | undefined };

let last: { inputs: Inputs; fill: ReturnType<typeof contextFill> } | undefined;

const sameInputs = (a: Inputs, b: Inputs) => (Object.keys(a) as (keyof Inputs)[]).every((k) => a[k] === b[k]);

function nextContext(inputs: Inputs) {
  if (last && sameInputs(last.inputs, inputs)) return last.fill;
  const { chat, settings, folders, conversations, draft, window } = inputs;
  const fill = contextFill(chat, settings, chatDocumentSplit({ folders, conversations }, chat, settings), draft, window);
  last = { inputs, fill };
  return fill;
}

/** The next send's share of the model's window; undefined without a chat or a known window. */
export function nextSendContext(state: Pick<FrameState, 'settings' | 'liveModels' | 'folders' | 'conversations'>, chat: Conversation | undefined, draft: string) {
  const window = chat ? state.liveModels.find((m) => m.id === resolveUsableModel(state.settings, chat.model))?.contextTokens : undefined;
  const { folders, conversations, settings } = state;
  return chat ? nextContext({ chat, settings, folders, conversations, draft, window }) : undefined;
}
