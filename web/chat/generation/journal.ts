// Per reply: everything streamed in any pass (the journal), and whether the
// reply has been stored. The live snapshot reads both; the journal guard
// stores what the normal path did not.

export interface ReplyJournal {
  convId: string;
  head: 1 | 2 | null;
  model: string;
  text: string;
}

export function createReplyJournals() {
  const journals = new Map<string, ReplyJournal>();
  const committed = new Set<string>();
  return {
    open(id: string, entry: Omit<ReplyJournal, 'text'>): void {
      journals.set(id, { ...entry, text: journals.get(id)?.text ?? '' });
    },
    append(id: string, piece: string): void {
      const j = journals.get(id);
      if (j) j.text += piece;
    },
    get: (id: string): ReplyJournal | undefined => journals.get(id),
    text: (id: string): string | undefined => journals.get(id)?.text,
    markCommitted(id: string): void {
      committed.add(id);
    },
    isCommitted: (id: string) => committed.has(id),
    drop(id: string): void {
      journals.delete(id);
      committed.delete(id);
    },
  };
}

export type ReplyJournals = ReturnType<typeof createReplyJournals>;
