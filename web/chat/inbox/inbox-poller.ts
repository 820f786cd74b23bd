// The inbox poller: reads command.json every 1.2 s and runs each command whose
// id is new. The id present at start is the baseline and never runs; only a
// read that found no file or a file that parses can set it, so a file still
// being written at start-up is read again rather than taken as "no command".

import { createInboxGate, type InboxCommand } from '../../storage/inbox';
import type { InboxRead } from '../../storage/live-files';

export const INBOX_POLL_MS = 1_200;

export interface InboxPollerDeps {
  read(): Promise<InboxRead>;
  run(command: InboxCommand): Promise<void>;
  warn?: (...args: unknown[]) => void;
}

/** Starts polling at once; the answer stops it. Commands run one at a time, in the order they are picked up. */
export function startInboxPoller(deps: InboxPollerDeps): () => void {
  const gate = createInboxGate();
  let primed = false;
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  async function poll(): Promise<void> {
    const read = await deps.read();
    if (!primed) {
      if (read.state === 'unreadable') return;
      gate.prime(read.state === 'parsed' ? read.command : null);
      primed = true;
      return;
    }
    const command = gate.take(read.state === 'parsed' ? read.command : null);
    if (command && !stopped) await deps.run(command);
  }

  function next(): void {
    if (stopped) return;
    poll()
      .catch((e: unknown) => deps.warn?.('inbox poll failed', e))
      .finally(() => {
        if (!stopped) timer = setTimeout(next, INBOX_POLL_MS);
      });
  }

  next();
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}
