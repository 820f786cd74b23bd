// The stats bar's figures: the next send's context fill and the chat's cost.

import { formatCost } from '../../common/format';
import type { Conversation, Message } from '../../storage/records';
import type { LiveModel } from '../catalogue';
import { buildRequestMessages, estimateMessagesTokens, type RequestSettings } from '../generation/request-messages';
import { messageCostUsd } from '../usage-cost';

/** The estimate of the next request with the draft as its last user message, against the model's window. */
export function contextFill(chat: Conversation, settings: RequestSettings, draft: string, window: number | undefined) {
  if (!window) return undefined;
  const next = { ...chat, messages: [...chat.messages, { id: '', role: 'user' as const, content: draft }] };
  const tokens = estimateMessagesTokens(buildRequestMessages(next, settings, { takesImages: false }));
  return { tokens, window, pct: Math.min(100, Math.round((tokens / window) * 100)) };
}

/** "<~cost> this chat", "… known" when some replies have no cost, "Cost unavailable" when none has; nothing without replies. */
export function chatCostText(messages: readonly Message[], live: readonly LiveModel[]): string | undefined {
  let sum = 0;
  let unknown = false;
  let estimated = false;
  for (const m of messages) {
    if (m.role !== 'assistant') continue;
    const cost = messageCostUsd(m, live);
    if (cost === undefined) unknown = true;
    else {
      sum += cost;
      if (m.costUsd === undefined || m.costEstimated) estimated = true;
    }
  }
  if (!(sum > 0) && !unknown) return undefined;
  if (!(sum > 0)) return 'Cost unavailable';
  return `${estimated ? '~' : ''}${formatCost(sum)}${unknown ? ' known' : ''} this chat`;
}
