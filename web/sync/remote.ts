// The calls on the account service's tables. Every call names the signed-in
// user's id as well, so a service whose row rules were forgotten still hands
// out only that user's rows. Failures are one text naming the call.

import type { SupabaseClient } from '@supabase/supabase-js';
import { isValidChatId } from '../storage/paths';
import { nextVersion } from '../storage/versions';
import { chatForUpload, folderForUpload } from './local-fields';
import { knowledgeVersion } from './merge-knowledge';
import type { Conversation, Folder } from '../storage/records';
import type { RowVersion, SyncKnowledgeDoc } from './shapes';

export type PushResult = 'ok' | 'conflict';

/** Rows per index page; the loop stops at an empty page, so a smaller row cap at the service is harmless. */
const PAGE = 1000;
/** Ids per membership filter, so the request address stays short. */
const ID_CHUNK = 100;

interface ServiceError {
  message: string;
  code?: string;
}

const UNIQUE_VIOLATION = '23505';

function chunks<T>(list: readonly T[], size: number): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}

function fail(prefix: string, error: ServiceError | Error): never {
  throw new Error(`${prefix}: ${error.message}`);
}

export interface SyncRemote {
  fetchChatIndex(): Promise<RowVersion[]>;
  fetchChat(id: string): Promise<{ chat: Conversation; base: number } | null>;
  pushChat(chat: Conversation, base: number | null): Promise<PushResult>;
  deleteChatRemote(id: string): Promise<void>;
  tombstonedChatIds(ids: readonly string[]): Promise<string[]>;
  isChatTombstoned(id: string): Promise<boolean>;
  /** The account's folder list and the version it is stored under; null when it holds none. */
  fetchFolders(): Promise<{ folders: Folder[]; base: number } | null>;
  /** Writes the list over the version `base` read (none: the account held no list); 'conflict' when another write came first. */
  pushFolders(folders: readonly Folder[], base: number | null): Promise<PushResult>;
  tombstoneFolder(id: string): Promise<void>;
  tombstonedFolderIds(ids: readonly string[]): Promise<string[]>;
  fetchKnowledgeIndex(): Promise<RowVersion[]>;
  fetchKnowledgeDocs<D extends SyncKnowledgeDoc>(ids: readonly string[]): Promise<D[]>;
  pushKnowledgeDoc(doc: SyncKnowledgeDoc, base: number | null): Promise<PushResult>;
  deleteKnowledgeRemote(id: string): Promise<void>;
  tombstonedKnowledgeIds(ids: readonly string[]): Promise<string[]>;
  fetchSettingsData(): Promise<Record<string, unknown> | null>;
  pushSettingsData(data: Record<string, unknown>): Promise<void>;
}

/**
 * `userId` answers the user the calls belong to (a run's or a push's user, not
 * whoever is signed in by then); `now` is the clock for push and deletion times.
 */
export function createSyncRemote(client: SupabaseClient, userId: () => string | null, now: () => number = Date.now): SyncRemote {
  const signedIn = () => userId();
  const uidOrThrow = (prefix: string) => {
    const uid = userId();
    if (!uid) throw new Error(`${prefix}: not signed in`);
    return uid;
  };

  async function index(table: string, prefix: string): Promise<RowVersion[]> {
    const uid = uidOrThrow(prefix);
    const rows: RowVersion[] = [];
    for (let from = 0; ; ) {
      const { data, error } = await client.from(table).select('id, updated_at').eq('user_id', uid).order('id').range(from, from + PAGE - 1);
      if (error) fail(prefix, error);
      const page = (data ?? []) as { id: unknown; updated_at: unknown }[];
      if (page.length === 0) return rows;
      for (const r of page) {
        if (isValidChatId(r.id)) rows.push({ id: r.id, updatedAt: Number(r.updated_at) });
        else console.warn(`${prefix}: skipped a row with an unusable id`);
      }
      from += page.length;
    }
  }

  async function tombstoned(table: string, ids: readonly string[]): Promise<string[]> {
    if (ids.length === 0) return [];
    const uid = uidOrThrow('sync tombstone read failed');
    const found: string[] = [];
    for (const part of chunks(ids, ID_CHUNK)) {
      const { data, error } = await client.from(table).select('id').eq('user_id', uid).in('id', part);
      if (error) fail('sync tombstone read failed', error);
      for (const r of (data ?? []) as { id: string }[]) found.push(r.id);
    }
    return found;
  }

  async function pushVersioned(table: string, prefix: string, id: string, data: unknown, version: number, base: number | null): Promise<PushResult> {
    const uid = signedIn();
    if (!uid) return 'ok';
    if (base === null) {
      const { error } = await client.from(table).insert({ user_id: uid, id, data, updated_at: version });
      if (!error) return 'ok';
      if (error.code === UNIQUE_VIOLATION) return 'conflict';
      fail(prefix, error);
    }
    const { data: changed, error } = await client
      .from(table)
      .update({ data, updated_at: version })
      .eq('user_id', uid)
      .eq('id', id)
      .eq('updated_at', base)
      .select('id');
    if (error) fail(prefix, error);
    return (changed ?? []).length > 0 ? 'ok' : 'conflict';
  }

  async function tombstoneThenDelete(kind: { tombstones: string; rows: string; tombstoneFail: string; deleteFail: string }, id: string) {
    const uid = signedIn();
    if (!uid) return;
    const stone = await client
      .from(kind.tombstones)
      .upsert({ user_id: uid, id, deleted_at: now() }, { onConflict: 'user_id,id' });
    if (stone.error) fail(kind.tombstoneFail, stone.error);
    const gone = await client.from(kind.rows).delete().eq('user_id', uid).eq('id', id);
    if (gone.error) fail(kind.deleteFail, gone.error);
  }

  async function upsertSingle(table: string, prefix: string, data: unknown) {
    const uid = signedIn();
    if (!uid) return;
    const { error } = await client.from(table).upsert({ user_id: uid, data, updated_at: now() }, { onConflict: 'user_id' });
    if (error) fail(prefix, error);
  }

  async function readSingle(table: string, prefix: string): Promise<unknown> {
    const uid = uidOrThrow(prefix);
    const { data, error } = await client.from(table).select('data').eq('user_id', uid).maybeSingle();
    if (error) fail(prefix, error);
    return data ? (data as { data: unknown }).data : null;
  }

  return {
    fetchChatIndex: () => index('chats', 'sync index failed'),

    async fetchChat(id: string) {
      const prefix = 'sync fetch chat failed';
      const uid = uidOrThrow(prefix);
      const { data, error } = await client.from('chats').select('data, updated_at').eq('user_id', uid).eq('id', id).maybeSingle();
      if (error) fail(prefix, error);
      if (!data) return null;
      const row = data as { data: unknown; updated_at: unknown };
      const chat = row.data as Conversation | null;
      if (!chat || typeof chat !== 'object' || chat.id !== id || !Array.isArray(chat.messages)) {
        fail(prefix, new Error(`the row of ${id} holds no chat`));
      }
      return { chat, base: Number(row.updated_at) };
    },

    pushChat: (chat, base) =>
      pushVersioned('chats', 'sync push chat failed', chat.id, chatForUpload(chat), chat.updatedAt ?? 0, base),

    deleteChatRemote: (id) =>
      tombstoneThenDelete(
        { tombstones: 'deleted_chats', rows: 'chats', tombstoneFail: 'sync tombstone write failed', deleteFail: 'sync delete chat failed' },
        id,
      ),

    tombstonedChatIds: (ids) => tombstoned('deleted_chats', ids),

    async isChatTombstoned(id) {
      try {
        return (await tombstoned('deleted_chats', [id])).length > 0;
      } catch {
        return true; // a push must never revive a chat whose deletion could not be ruled out
      }
    },

    async fetchFolders() {
      const prefix = 'sync fetch folders failed';
      const uid = uidOrThrow(prefix);
      const { data, error } = await client.from('folders').select('data, updated_at').eq('user_id', uid).maybeSingle();
      if (error) fail(prefix, error);
      if (!data) return null;
      const row = data as { data: unknown; updated_at: unknown };
      if (!Array.isArray(row.data)) fail(prefix, new Error('the folder row holds no list'));
      const folders = (row.data as Folder[]).filter((f) => f && typeof f === 'object' && typeof f.id === 'string' && typeof f.name === 'string');
      return { folders, base: Number(row.updated_at) };
    },

    async pushFolders(folders, base) {
      const prefix = 'sync push folders failed';
      const uid = signedIn();
      if (!uid) return 'ok';
      const data = folders.map(folderForUpload);
      const version = nextVersion(base ?? 0, now());
      if (base === null) {
        const { error } = await client.from('folders').insert({ user_id: uid, data, updated_at: version });
        if (!error) return 'ok';
        if (error.code === UNIQUE_VIOLATION) return 'conflict';
        fail(prefix, error);
      }
      const { data: changed, error } = await client
        .from('folders')
        .update({ data, updated_at: version })
        .eq('user_id', uid)
        .eq('updated_at', base)
        .select('user_id');
      if (error) fail(prefix, error);
      return (changed ?? []).length > 0 ? 'ok' : 'conflict';
    },

    async tombstoneFolder(id) {
      const uid = signedIn();
      if (!uid) return;
      const { error } = await client.from('deleted_folders').upsert({ user_id: uid, id, deleted_at: now() }, { onConflict: 'user_id,id' });
      if (error) fail(`tombstone write failed for folder ${id}`, error);
    },

    tombstonedFolderIds: (ids) => tombstoned('deleted_folders', ids),

    fetchKnowledgeIndex: () => index('knowledge_docs', 'sync knowledge index failed'),

    async fetchKnowledgeDocs<D extends SyncKnowledgeDoc>(ids: readonly string[]) {
      if (ids.length === 0) return [];
      const prefix = 'sync fetch knowledge failed';
      const uid = uidOrThrow(prefix);
      const docs: D[] = [];
      for (const part of chunks(ids, ID_CHUNK)) {
        const { data, error } = await client.from('knowledge_docs').select('id, data').eq('user_id', uid).in('id', part);
        if (error) fail(prefix, error);
        for (const row of (data ?? []) as { id: string; data: D }[]) {
          if (row.data && row.data.id === row.id && isValidChatId(row.id)) docs.push(row.data);
        }
      }
      return docs;
    },

    pushKnowledgeDoc: (doc, base) =>
      pushVersioned('knowledge_docs', 'sync push knowledge failed', doc.id, doc, knowledgeVersion(doc), base),

    deleteKnowledgeRemote: (id) =>
      tombstoneThenDelete(
        {
          tombstones: 'deleted_knowledge_docs',
          rows: 'knowledge_docs',
          tombstoneFail: 'sync knowledge tombstone write failed',
          deleteFail: 'sync delete knowledge failed',
        },
        id,
      ),

    tombstonedKnowledgeIds: (ids) => tombstoned('deleted_knowledge_docs', ids),

    async fetchSettingsData() {
      const data = await readSingle('user_settings', 'sync fetch settings failed');
      return data && typeof data === 'object' && !Array.isArray(data) ? (data as Record<string, unknown>) : null;
    },

    pushSettingsData: (data) => upsertSingle('user_settings', 'sync push settings failed', data),
  };
}
