// Which queued replies of a chat start now, and on which head.

export type Head = 1 | 2;

export interface QueuedItem {
  id: string;
  status: string;
}

/** Heads [1, 2] for a dual chat whose ZaruRoru is not off, else [1]. */
export function headsOf(chat: { mode?: string; zaruRoruOn?: boolean }): Head[] {
  return chat.mode === 'dual' && chat.zaruRoruOn !== false ? [1, 2] : [1];
}

/**
 * The starts, in order: each takes the first queued reply; its head is the other
 * one than the head used last when that is free, else the first free head.
 */
export function plannedStarts(
  list: readonly (QueuedItem & { head?: Head | null })[],
  heads: readonly Head[],
  lastHead: Head | undefined,
): { id: string; head: Head }[] {
  const busy = new Set(list.filter((g) => g.status === 'streaming').map((g) => g.head));
  const queued = list.filter((g) => g.status === 'queued');
  const starts: { id: string; head: Head }[] = [];
  let last = lastHead;
  for (const g of queued) {
    const free = heads.filter((h) => !busy.has(h));
    if (!free.length) break;
    const other = last === undefined ? undefined : ((3 - last) as Head);
    const head = other !== undefined && free.includes(other) ? other : free[0];
    starts.push({ id: g.id, head });
    busy.add(head);
    last = head;
  }
  return starts;
}
