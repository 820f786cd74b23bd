// The command inbox an outside tool writes: which commands are new, and which
// settings such a tool may change.

import { DEFAULT_SETTINGS } from './settings';

export interface InboxCommand {
  id?: unknown;
  action?: unknown;
  [field: string]: unknown;
}

/**
 * A command is new when its id is truthy and differs from the last one seen.
 * Ids are compared as JSON text: strict for plain values (5 and "5" differ),
 * and an object or list id, which every read parses afresh, is not new again
 * on each poll.
 */
export function isNewCommandId(id: unknown, lastSeen: unknown): boolean {
  return Boolean(id) && JSON.stringify(id) !== JSON.stringify(lastSeen);
}

/** Decides which reads carry a command to run: none before the first read, which only records the id present at start. */
export function createInboxGate() {
  let primed = false;
  let lastSeen: unknown = null;
  return {
    prime(first: InboxCommand | null): void {
      lastSeen = first?.id ?? null;
      primed = true;
    },
    take(read: InboxCommand | null): InboxCommand | null {
      if (!primed || !read || !isNewCommandId(read.id, lastSeen)) return null;
      lastSeen = read.id;
      return read;
    },
  };
}

/** Keys a tool may not set: provider keys, the key library, the chats folder and the account binding. */
const NOT_FROM_INBOX = new Set([
  'apiKey',
  'openrouterApiKey',
  'routewayApiKey',
  'savedProviderKeys',
  'deletedProviderTokenIds',
  'chatsDir',
  'lastSyncUserId',
]);

type Kind = 'string' | 'number' | 'boolean' | 'object' | 'array';

const kindOf = (v: unknown): Kind | 'other' =>
  Array.isArray(v) ? 'array' : v === null ? 'other' : (typeof v as Kind);

/** Settable keys outside the defaults, with the kind of value each takes. */
const EXTRA_KINDS: Record<string, Kind> = {
  veniceEnabled: 'boolean',
  openrouterEnabled: 'boolean',
  routewayEnabled: 'boolean',
  systemPromptOn: 'boolean',
  userSkill: 'string',
  userSkillOn: 'boolean',
  displayName: 'string',
  autoChatTitles: 'boolean',
  rawMode: 'boolean',
  artHideEmptyChats: 'boolean',
  advancedCallIn: 'object',
  swarm: 'object',
};

/** Why a "set" command may not change this setting, or undefined when it may. */
export function inboxSetRefusal(key: unknown, value: unknown): string | undefined {
  if (typeof key !== 'string' || key === '') return 'set needs a key';
  if (NOT_FROM_INBOX.has(key)) return `the setting ${key} cannot be changed from the command inbox`;
  const defaults = DEFAULT_SETTINGS as unknown as Record<string, unknown>;
  const want = Object.hasOwn(defaults, key)
    ? kindOf(defaults[key])
    : Object.hasOwn(EXTRA_KINDS, key)
      ? EXTRA_KINDS[key]
      : undefined;
  if (!want) return `unknown setting ${key}`;
  if (kindOf(value) !== want) return `the setting ${key} takes a ${want}`;
  return undefined;
}
