// Pushing one chat: the optimistic write named after the version the service
// is known to hold, and on a conflict the merge with the service's copy,
// saved here whenever it differs from the local copy and pushed again.

import { chatHasContent } from '../storage/quick-chats';
import type { Conversation } from '../storage/records';
import { nextVersion } from './clock';
import { chatForUpload, withLocalFields, withoutFilesRoot } from './local-fields';
import { mergeChat } from './merge-chat';
import { withMessageIds } from './message-ids';
import type { SyncRemote } from './remote';
import { sameRecord } from '../storage/same-record';
import type { RemoteStatus, SyncHost } from './sync-host';

export interface ChatPushContext {
  /** Calls carrying one user's id: a push never lands in another account. */
  remote: SyncRemote;
  host: SyncHost;
  /** Chat id → the `updated_at` the service is known to hold. */
  bases: Map<string, number>;
  now(): number;
}

export type StatusReport = (status: RemoteStatus, version?: number) => void;

const chatLabel = (c: Conversation) => c.title || 'chat';
const artifactCount = (c: Conversation) => c.artifacts?.length ?? 0;
const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export const currentChat = (host: SyncHost, id: string) => host.chats().find((c) => c.id === id);

/** Puts a version of a chat in the list in place of the old one, keeping its place. */
export function replaceChat(host: SyncHost, chat: Conversation): void {
  const list = host.chats();
  host.setChats(list.some((c) => c.id === chat.id) ? list.map((c) => (c.id === chat.id ? chat : c)) : [chat, ...list]);
}

/** The remote copy and this chat hold the same thing, whatever their versions. */
const sameAsRemote = (chat: Conversation, remote: Conversation) =>
  sameRecord({ ...chatForUpload(chat), updatedAt: 0 }, { ...remote, updatedAt: 0 });

/**
 * The merge of the current local chat with a copy from the service, with this
 * machine's own fields. A merge that holds more than the service's copy gets a
 * version above the service's, so that it reaches every other device.
 */
export function mergeWithRemote(local: Conversation | undefined, remote: Conversation, remoteVersion: number, now: number): Conversation {
  const pulled = withoutFilesRoot(withMessageIds(remote));
  if (!local) return pulled;
  const merged = withLocalFields(mergeChat(withMessageIds(local), pulled), local);
  if (!sameAsRemote(merged, pulled) && merged.updatedAt <= remoteVersion) {
    return { ...merged, updatedAt: nextVersion(remoteVersion, now) };
  }
  return merged;
}

/** Saves a merge when it differs from the local copy, and says so when it brought something in. */
async function keepMerge(ctx: ChatPushContext, local: Conversation, merged: Conversation): Promise<void> {
  if (sameRecord(merged, local)) return;
  replaceChat(ctx.host, merged);
  await ctx.host.saveChat(merged);
  const gained = merged.messages.length - local.messages.length;
  if (gained > 0 || artifactCount(merged) !== artifactCount(local)) {
    const from = gained > 0 ? ` (+${plural(gained, 'message')} from another device)` : '';
    ctx.host.logEvent('sync_merged', `${chatLabel(merged)}: kept both versions${from}`);
  }
}

/**
 * Pushes the chat as it is now. `rowExists` with no base means the service
 * holds a version this device never saw: that is a conflict from the start.
 * Answers true when the service holds this device's version afterwards.
 */
export async function pushChatResolving(
  ctx: ChatPushContext,
  id: string,
  base: number | null,
  rowExists: boolean,
  report: StatusReport,
): Promise<boolean> {
  const chat = currentChat(ctx.host, id);
  if (!chat || !chatHasContent(chat)) return true;
  if (base !== null || !rowExists) {
    if ((await ctx.remote.pushChat(chat, base)) === 'ok') {
      ctx.bases.set(id, chat.updatedAt);
      report('synced', chat.updatedAt);
      return true;
    }
  }

  const row = await ctx.remote.fetchChat(id);
  if (!row) return false;
  const local = currentChat(ctx.host, id);
  if (!local) return true;
  const merged = mergeWithRemote(local, row.chat, row.base, ctx.now());
  await keepMerge(ctx, local, merged);
  if (merged.updatedAt === row.base) {
    ctx.bases.set(id, row.base);
    report('synced', row.base);
    return true;
  }
  if ((await ctx.remote.pushChat(merged, row.base)) === 'ok') {
    ctx.bases.set(id, merged.updatedAt);
    report('synced', merged.updatedAt);
    return true;
  }
  ctx.bases.delete(id);
  report('error');
  return false;
}
