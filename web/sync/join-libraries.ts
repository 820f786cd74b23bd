// One shelf per account. Two devices that each made their Library chat before
// they first synced end with two; every reader takes the first it finds, so
// the other's documents would seem missing. The oldest Library chat (ties by
// id, so every device picks the same) takes in every document, tombstone,
// message and attachment of the others, which are then deleted. A device that
// added documents to its own Library chat before it learnt of the deletion
// joins them the same way.

import type { Conversation } from '../storage/records';
import { nextVersion } from './clock';

const older = (a: Conversation, b: Conversation) => a.createdAt - b.createdAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

function newById<T>(kept: readonly T[], added: readonly T[], key: (item: T) => string | undefined, skip: ReadonlySet<string> = new Set()): T[] {
  const seen = new Set(kept.map(key));
  const out = [...kept];
  for (const item of added) {
    const k = key(item);
    if (k !== undefined && (seen.has(k) || skip.has(k))) continue;
    seen.add(k);
    out.push(item);
  }
  return out;
}

/**
 * The kept Library chat holding everything of the others, and the ids of the
 * others; null with fewer than two. A Library chat deleted elsewhere (`deleted`)
 * is never the one kept, though what it holds joins the kept one.
 */
export function joinLibraries(chats: readonly Conversation[], deleted: ReadonlySet<string>, now: number): { keeper: Conversation; gone: string[] } | null {
  const libraries = chats.filter((c) => c.library).sort((a, b) => Number(deleted.has(a.id)) - Number(deleted.has(b.id)) || older(a, b));
  if (libraries.length < 2 || deleted.has(libraries[0].id)) return null;
  const [first, ...others] = libraries;
  let keeper = first;
  for (const other of others) {
    const deletedArtifacts = newById(keeper.deletedArtifacts ?? [], other.deletedArtifacts ?? [], (t) => t.id);
    const gone = new Set(deletedArtifacts.map((t) => t.id));
    keeper = {
      ...keeper,
      messages: newById(keeper.messages, other.messages, (m) => m.id),
      artifacts: newById(keeper.artifacts ?? [], other.artifacts ?? [], (a) => a.id, gone).filter((a) => !gone.has(a.id)),
      ...(deletedArtifacts.length ? { deletedArtifacts } : {}),
      ...(keeper.attachments || other.attachments ? { attachments: newById(keeper.attachments ?? [], other.attachments ?? [], (r) => r.artId) } : {}),
    };
  }
  const version = Math.max(...libraries.map((c) => c.updatedAt ?? 0));
  return { keeper: { ...keeper, updatedAt: nextVersion(version, now) }, gone: others.map((c) => c.id) };
}
