// What one command from the inbox does in the main window. Each action reads
// the chat as it is when it runs and changes it through the commit step.

import type { FrameStore } from '../../store/frame-store';
import { firstNonLibraryChat } from '../../store/views';
import { newId } from '../../common/ids';
import { inboxSetRefusal, type InboxCommand } from '../../storage/inbox';
import type { Conversation } from '../../storage/records';
import type { Settings } from '../../storage/settings';
import { artifactKind } from '../artifacts/kinds';
import { removeArtifacts, type Artifact } from '../../storage/artifact-rules';
import { BUSY_TEXT, type SendResult, type SendOptions } from '../generation/chat-road';

export interface InboxActionDeps {
  store: FrameStore;
  sendUserMessage(text: string, options?: SendOptions): SendResult;
  /** Every chat as storage holds it now. */
  listChats(): Promise<Conversation[]>;
  /** Settles once every queued write of the chat has. */
  flushChat(id: string): Promise<void>;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));
const text = (v: unknown) => (typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v));

/** "<action> <first 40 characters of the trimmed name, else the key, else the text>". */
export function commandDetail(command: InboxCommand): string {
  const subject = [command.name, command.key, command.text].find((v) => typeof v === 'string' && v !== '') as string | undefined;
  return `${text(command.action)} ${(subject ?? '').trim().slice(0, 40)}`.trim();
}

/** The artifact an `add_artifact` command describes. */
export function inboxArtifact(command: InboxCommand, id: string): Artifact {
  const kind = artifactKind(command.kind);
  const onDemand = command.scope === 'secondary' || command.scope === 'ondemand' || (command.scope === undefined && kind?.defaultScope === 'ondemand');
  return {
    id,
    name: command.name === undefined || command.name === null ? 'Artifact' : text(command.name),
    content: text(command.content),
    ...(kind ? { kind: kind.key } : {}),
    ...(onDemand ? { scope: 'ondemand' as const } : {}),
  };
}

const artifactName = (a: unknown) => text((a as { name?: unknown } | null)?.name).trim().toLowerCase();

/**
 * The list after a reload: what storage holds, except chats busy with a reply
 * or changed in memory since they were read, which stay as they are here.
 */
export function mergeReloaded(memory: readonly Conversation[], stored: readonly Conversation[], busy: ReadonlySet<string>): Conversation[] {
  const mine = new Map(memory.map((c) => [c.id, c]));
  const keep = (c: Conversation | undefined, s?: Conversation) => !!c && (busy.has(c.id) || (s !== undefined && (c.updatedAt ?? 0) > (s.updatedAt ?? 0)));
  const list = stored.map((s) => (keep(mine.get(s.id), s) ? mine.get(s.id)! : s));
  const read = new Set(stored.map((s) => s.id));
  const busyOnlyHere = memory.filter((c) => !read.has(c.id) && keep(c));
  return [...busyOnlyHere, ...list];
}

export function createInboxActions(deps: InboxActionDeps) {
  const { store } = deps;

  /** The selected chat at the moment the action runs, changed and committed; nothing without one. */
  async function changeSelected(change: (chat: Conversation) => Conversation): Promise<void> {
    const chat = store.activeChat();
    if (chat) await store.commitConversation(change(chat));
  }

  async function reloadChats(chatId: unknown): Promise<void> {
    await Promise.all(store.state.conversations.map((c) => deps.flushChat(c.id)));
    const stored = await deps.listChats();
    const busy = new Set(Object.keys(store.state.generations));
    const list = mergeReloaded(store.state.conversations, stored, busy);
    store.setChats(list);
    const wanted = typeof chatId === 'string' && list.some((c) => c.id === chatId) ? chatId : undefined;
    if (wanted) store.openChat(wanted);
    else if (!list.some((c) => c.id === store.state.activeChatId)) store.selectChat(firstNonLibraryChat(list));
  }

  const actions: Record<string, (command: InboxCommand) => Promise<void> | void> = {
    new_chat: (c) => void store.startNewChat(c.mode === 'dual' ? 'dual' : 'single'),
    send(c) {
      const sent = deps.sendUserMessage(text(c.text), { ...(c.web === true ? { web: true } : {}), ...(c.plan === true ? { plan: true } : {}) });
      if (!sent.accepted) throw new Error(BUSY_TEXT);
    },
    async set(c) {
      const refusal = inboxSetRefusal(c.key, c.value);
      if (refusal) throw new Error(refusal);
      await store.updateSettings((s) => ({ ...s, [c.key as string]: c.value }) as Settings);
    },
    add_artifact: (c) => changeSelected((chat) => ({ ...chat, artifacts: [...(chat.artifacts ?? []), inboxArtifact(c, newId())] })),
    // Removals leave tombstones, so the next sync does not bring the artifacts back.
    remove_artifact: (c) =>
      changeSelected((chat) => removeArtifacts(chat, (chat.artifacts ?? []).filter((a) => artifactName(a) === text(c.name).trim().toLowerCase()).map((a) => a.id), Date.now())),
    clear_artifacts: () => changeSelected((chat) => ({ ...removeArtifacts(chat, (chat.artifacts ?? []).map((a) => a.id), Date.now()), artifacts: [] })),
    open_chat(c) {
      if (c.chatId === undefined || c.chatId === null) return;
      const id = text(c.chatId);
      if (!store.state.conversations.some((chat) => chat.id === id)) throw new Error(`no chat ${id}`);
      store.openChat(id);
    },
    reload_chats: (c) => reloadChats(c.chatId),
  };

  /** Runs one command; `command` once it has done its work, `command_error` when it failed. */
  async function runInboxCommand(command: InboxCommand): Promise<void> {
    const action = text(command.action);
    try {
      if (Object.hasOwn(actions, action)) await actions[action](command);
      store.logEvent('command', commandDetail(command));
    } catch (e) {
      store.logEvent('command_error', `${action}: ${errorText(e)}`);
    }
  }

  return { runInboxCommand };
}
