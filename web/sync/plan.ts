// Which chats a full synchronisation pulls and which it pushes.

import type { Conversation } from '../storage/records';
import type { RowVersion } from './shapes';

export interface ChatSyncPlan<C> {
  pull: string[];
  push: C[];
}

export function planChatSync<C extends Conversation>(local: readonly C[], index: readonly RowVersion[]): ChatSyncPlan<C> {
  const localById = new Map(local.map((c) => [c.id, c]));
  const rows = new Map(index.map((r) => [r.id, r.updatedAt]));
  const pull = index.filter((r) => r.updatedAt > (localById.get(r.id)?.updatedAt ?? 0)).map((r) => r.id);
  const push = local.filter((c) => {
    const row = rows.get(c.id);
    return row === undefined || (c.updatedAt ?? 0) > row;
  });
  return { pull, push };
}
