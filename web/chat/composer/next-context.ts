// The estimate of the next send. The stats bar and the context meter ask for
// it after every keystroke: the chat's part of the request is kept until the
// chat, its settings or its documents change, so a keystroke adds only the
// draft's length and a long chat is not walked again.

import type { FrameState } from '../../store/frame-store';
import { chatDocumentSplit } from '../generation/reference-documents';
import type { Conversation } from '../../storage/records';
import { resolveUsableModel } from '../../models/usable-model';
import { draftFill, nextPromptBase } from './stats-rules';

type Inputs = Pick<FrameState, 'settings' | 'folders' | 'conversations'> & { chat: Conversation };

let last: { inputs: Inputs; base: string } | undefined;

const sameInputs = (a: Inputs, b: Inputs) => (Object.keys(a) as (keyof Inputs)[]).every((k) => a[k] === b[k]);

function promptBase(inputs: Inputs): string {
  if (last && sameInputs(last.inputs, inputs)) return last.base;
  const { chat, settings, folders, conversations } = inputs;
  last = { inputs, base: nextPromptBase(chat, settings, chatDocumentSplit({ folders, conversations }, chat, settings)) };
  return last.base;
}

/** The next send's share of the model's window; undefined without a chat or a known window. */
export function nextSendContext(state: Pick<FrameState, 'settings' | 'liveModels' | 'folders' | 'conversations'>, chat: Conversation | undefined, draft: string) {
  const window = chat ? state.liveModels.find((m) => m.id === resolveUsableModel(state.settings, chat.model))?.contextTokens : undefined;
  const { folders, conversations, settings } = state;
  return chat && window ? draftFill(promptBase({ chat, settings, folders, conversations }), draft, window) : undefined;
}
