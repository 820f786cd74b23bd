// The librarian's own jobs on a chat's artifacts: merging the edits held while
// two heads wrote at once (in code where they do not overlap, one model call
// per conflict, a whole-document call for an edit without a base), dismissing
// a held edit into the history, and restoring an earlier version. A held edit
// is only ever removed once its content is in the document or the history.

import type { FrameStore } from '../../store/frame-store';
import type { Settings } from '../../storage/settings';
import { modelLabel } from '../../models/catalogue';
import type { ChatMessage, ChatStreamRequest } from '../../providers/chat-request';
import { unfenced } from '../generation/index-cards';
import { splitThinking } from '../../common/text-tags';
import { keepLibrarianLog } from './commit-writes';
import { heldEditsText } from './instructions';
import { diffStats, fillMergeSlots, threeWayMerge, type MergeConflict } from './line-merge';
import { artifactsOf, keepRevisions, reviseArtifact, sameName, type Artifact, type HeldEdit, type LibrarianEntry } from '../../storage/artifact-rules';

export const CONFLICT_SYSTEM =
  'You resolve ONE merge conflict in a reference document. Two writers edited the same passage concurrently. Return the resolved passage ONLY — no preamble, no commentary, no code fences, no conflict markers. Keep EVERYTHING from both versions that isn\'t mutually exclusive (different facts, different sentences: keep both). Only where the two directly contradict each other, pick the more specific/newer-reading formulation. Preserve `///` background markers exactly.';

export const MERGE_SYSTEM =
  'You are a document merger. You are given the CURRENT version of one reference document and one or more HELD PARALLEL EDITS of the same document, written concurrently by different writers who could not see each other\'s work. Both belong — this is NOT a choice between rivals. Return ONE unified document containing EVERYTHING from the current version AND the held edit(s): all characters, facts, and sections from all versions, each kept at full fidelity and as close to verbatim as possible. Only where two versions genuinely contradict each other, resolve the contradiction sensibly. Keep the document\'s structure and any leading/trailing `///` background markers exactly as they are. Return the COMPLETE merged document and NOTHING else — no preamble, no commentary, no code fences, no <artifact> tags.';

export const MERGE_CHANGED = 'the document changed while the merge ran — held edits kept';

export const conflictPrompt = (name: string, c: MergeConflict) =>
  `Document: "${name}" — one conflicting passage.\n\nORIGINAL (before either edit):\n${c.base || '(empty)'}\n\nWRITER A's version:\n${c.ours || '(deleted)'}\n\nWRITER B's version:\n${c.theirs || '(deleted)'}\n\nReturn the single resolved passage.`;

export const mergePrompt = (name: string, current: string, held: readonly HeldEdit[]) => `CURRENT version of "${name}":\n${current}\n\n${heldEditsText([...held])}`;

export interface LibrarianDeps {
  streamChatCompletion(settings: Settings, request: ChatStreamRequest): Promise<string>;
  now?: () => number;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : typeof e === 'string' ? e : '');

export function createLibrarian(store: FrameStore, deps: LibrarianDeps) {
  const now = deps.now ?? Date.now;
  const merging = new Set<string>();
  const chatOf = (id: string) => store.state.conversations.find((c) => c.id === id);

  async function ask(settings: Settings, model: string, system: string, user: string): Promise<string> {
    const messages: ChatMessage[] = [
      { role: 'system', content: system },
      { role: 'user', content: user },
    ];
    return unfenced(splitThinking(await deps.streamChatCompletion(settings, { model, messages, apiKey: '', temperature: 0.3 })).content);
  }

  /** Commits a change of one artifact and the log rows, on the chat as it is now. */
  async function change(chatId: string, artifactId: string, edit: (a: Artifact) => Artifact | undefined, rows: (a: Artifact) => LibrarianEntry[]): Promise<boolean> {
    const chat = chatOf(chatId);
    const target = artifactsOf(chat?.artifacts).find((a) => a.id === artifactId);
    if (!chat || !target) return false;
    const next = edit(target);
    const logged = rows(target);
    if (!next && !logged.length) return false;
    const artifacts = next ? (chat.artifacts ?? []).map((a) => (a.id === artifactId ? next : a)) : chat.artifacts;
    await store.commitConversation({ ...chat, ...(artifacts ? { artifacts } : {}), librarianLog: keepLibrarianLog(chat.librarianLog, logged) });
    return true;
  }

  async function mergeHeldEdits(chatId: string, name: string): Promise<void> {
    const chat = chatOf(chatId);
    const artifact = artifactsOf(chat?.artifacts).find((a) => sameName(a.name, name) && a.pending?.length);
    if (!chat || !artifact || merging.has(artifact.id)) return;
    merging.add(artifact.id);
    const settings = store.state.settings;
    const model = settings.librarianModel?.trim() || chat.model || settings.model;
    const started = artifact.content;
    const held = [...artifact.pending!];
    try {
      let result = started;
      let clean = 0;
      let conflicts = 0;
      let whole = false;
      for (const edit of held) {
        if (edit.base !== undefined) {
          const merged = threeWayMerge(edit.base, result, edit.content);
          clean += merged.clean;
          const resolutions: string[] = [];
          for (const c of merged.conflicts) {
            const resolved = await ask(settings, model, CONFLICT_SYSTEM, conflictPrompt(artifact.name, c));
            if (!resolved) throw new Error('conflict resolution returned empty');
            resolutions[c.slot] = resolved;
            conflicts++;
          }
          result = fillMergeSlots(merged.merged, resolutions);
        } else {
          whole = true;
          result = await ask(settings, model, MERGE_SYSTEM, mergePrompt(artifact.name, result, [edit]));
          if (!result) throw new Error('librarian model returned an empty merge');
        }
      }
      if (!result.trim()) throw new Error('merge produced an empty document');
      const label = modelLabel(model);
      const { added, removed } = diffStats(started, result);
      const detail = whole
        ? `whole-doc model merge (no base) via ${label}`
        : conflicts
          ? `${clean} hunk(s) merged in code · ${conflicts} conflict(s) resolved by ${label}`
          : `${clean} hunk(s) merged in code — no model needed`;
      const mergedAt = new Set(held.map((h) => h.at));
      let discarded = false;
      const at = now();
      await change(
        chatId,
        artifact.id,
        (a) => {
          // The user or another reply changed the text meanwhile: this result would overwrite that change.
          if (a.content !== started) {
            discarded = true;
            return undefined;
          }
          const { pending: _p, ...rest } = reviseArtifact(a, { content: result, updatedAt: at }, 'librarian', at);
          const left = (a.pending ?? []).filter((h) => !mergedAt.has(h.at));
          return left.length ? { ...rest, pending: left } : rest;
        },
        (a) => [discarded ? { at, action: 'merge', name: a.name, detail: `FAILED: ${MERGE_CHANGED}` } : { at, action: 'merge', name: a.name, added, removed, detail }],
      );
      if (discarded) store.logEvent('librarian_merge_fail', MERGE_CHANGED);
      else store.logEvent('librarian_merge', `"${artifact.name}" +${added} −${removed} · ${conflicts} conflict(s)${whole ? ' · fallback' : ''}`);
    } catch (e) {
      const text = errorText(e) || 'merge call failed';
      await change(chatId, artifact.id, () => undefined, (a) => [{ at: now(), action: 'merge', name: a.name, detail: `FAILED: ${text.slice(0, 120)}` }]);
      store.logEvent('librarian_merge_fail', text.slice(0, 200));
    } finally {
      merging.delete(artifact.id);
    }
  }

  /** Drops one held edit without merging it; its text goes into the history first. */
  function dismissHeldEdit(chatId: string, artifactId: string, index: number): Promise<boolean> {
    const at = now();
    let head: HeldEdit['head'];
    return change(
      chatId,
      artifactId,
      (a) => {
        const edit = a.pending?.[index];
        if (!edit) return undefined;
        head = edit.head;
        const { pending: _p, ...rest } = a;
        const left = a.pending!.filter((_h, i) => i !== index);
        return {
          ...rest,
          revisions: keepRevisions([...(a.revisions ?? []), { content: edit.content, name: `${a.name} (held edit, dismissed)`, at, by: 'librarian' }]),
          ...(left.length ? { pending: left } : {}),
        };
      },
      (a) => (a.pending?.[index] ? [{ at, action: 'dismiss', name: a.name, ...(head ? { head } : {}), detail: 'held edit dismissed — saved to version history, not lost' }] : []),
    );
  }

  /** Brings back an earlier version; the current text becomes a revision first. */
  function restoreRevision(chatId: string, artifactId: string, index: number): Promise<boolean> {
    const at = now();
    return change(
      chatId,
      artifactId,
      (a) => {
        const rev = a.revisions?.[index];
        return rev ? reviseArtifact(a, { content: rev.content }, 'restore', at) : undefined;
      },
      () => [],
    );
  }

  return { mergeHeldEdits, dismissHeldEdit, restoreRevision, isMerging: (artifactId: string) => merging.has(artifactId) };
}

export type Librarian = ReturnType<typeof createLibrarian>;
