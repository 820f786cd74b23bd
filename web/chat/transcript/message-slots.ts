// What other features draw in a message (a team run's card and its details),
// read on every render of a message.

import type { ReactNode } from 'react';
import type { Message } from '../../storage/records';

export interface MessageSlots {
  /** Drawn in place of a reply's text when it returns something (a stored Multi-role reply's card). */
  replyCard?(message: Message): ReactNode;
  /** Drawn under a reply's meta line (the details of a team run). */
  replyDetails?(message: Message): ReactNode;
}

export const messageSlots: MessageSlots = {};
