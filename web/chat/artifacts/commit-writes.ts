// The artifact changes a reply carries, applied when it is committed: hide and
// show, renames, writes (in a dual chat a rewrite of a document the other head
// changed meanwhile is held verbatim instead), then codex facts. Every step
// logs its librarian rows and notes what to append to the reply's lines: the
// size of each write, and a tag that matched or changed nothing says so.
// Nothing here removes an artifact or drops a version.

import { confirmationLine, type CodexDraft, type ParsedWrite, type Rename } from './reply-tags';
import { diffStats } from './line-merge';
import {
  MAX_HELD_EDITS,
  MAX_LIBRARIAN_ROWS,
  keepRevisions,
  reviseArtifact,
  sameName,
  type Artifact,
  type ArtifactRevision,
  type CodexProposal,
  type HeldEdit,
  type LibrarianEntry,
} from '../../storage/artifact-rules';

/** Appended to the first occurrence of `line` in the reply (compared case-insensitively). */
export interface LineNote {
  line: string;
  suffix: string;
}

export interface Applied {
  artifacts: Artifact[];
  actions: LibrarianEntry[];
  notes: LineNote[];
}

export const NO_MATCH = ' *(no artifact of that name — nothing changed)*';
export const renameRefused = (to: string) => ` *(refused — another artifact is already named ${to})*`;

const row = (at: number, action: LibrarianEntry['action'], name: string, head: 1 | 2 | undefined, extra: Partial<LibrarianEntry> = {}): LibrarianEntry => ({
  at,
  action,
  name,
  ...(head ? { head } : {}),
  ...extra,
});

export function applyVisibility(artifacts: readonly Artifact[], tags: { hide: readonly string[]; show: readonly string[] }, now: number, head?: 1 | 2): Applied {
  let list = [...artifacts];
  const actions: LibrarianEntry[] = [];
  const notes: LineNote[] = [];
  const apply = (names: readonly string[], hide: boolean) => {
    for (const name of names) {
      const line = hide ? `🙈 *Hid artifact: ${name}*` : `👁 *Re-enabled artifact: ${name}*`;
      if (!list.some((a) => sameName(a.name, name))) {
        notes.push({ line, suffix: NO_MATCH });
        continue;
      }
      list = list.map((a) => {
        if (!sameName(a.name, name)) return a;
        if (hide) return { ...a, disabled: true };
        const { disabled: _off, ...shown } = a;
        return shown;
      });
      actions.push(row(now, hide ? 'hide' : 'show', name, head));
    }
  };
  apply(tags.hide, true);
  apply(tags.show, false);
  return { artifacts: list, actions, notes };
}

/** Renames in order; one onto a name another artifact has is refused, so neither document is lost. */
export function applyRenames(artifacts: readonly Artifact[], renames: readonly Rename[], now: number, head?: 1 | 2): Applied {
  let list = [...artifacts];
  const actions: LibrarianEntry[] = [];
  const notes: LineNote[] = [];
  for (const { from, to } of renames) {
    if (!from.trim() || !to.trim() || from === to) continue;
    const line = `✏️ *Renamed artifact: ${from} → ${to}*`;
    const target = list.find((a) => sameName(a.name, from));
    if (!target) {
      notes.push({ line, suffix: NO_MATCH });
      continue;
    }
    if (list.some((a) => a !== target && sameName(a.name, to))) {
      notes.push({ line, suffix: renameRefused(to) });
      continue;
    }
    list = list.map((a) => (a === target ? { ...a, name: to } : a));
    actions.push(row(now, 'rename', from, head, { detail: `→ ${to}` }));
  }
  return { artifacts: list, actions, notes };
}

/** Held edits as revisions, so a cleared or displaced edit stays in the history. */
const heldAsRevisions = (name: string, held: readonly HeldEdit[], at: number, why: string): ArtifactRevision[] =>
  held.map((h) => ({ content: h.content, name: `${name} (held edit, ${why})`, at, by: 'librarian' }));

const sizeText = (added: number, removed: number) => [added ? `+${added}` : '', removed ? `−${removed}` : ''].filter(Boolean).join(' ');

function sizeNote(name: string, action: LibrarianEntry, held: boolean): LineNote | undefined {
  const size = sizeText(action.added ?? 0, action.removed ?? 0);
  if (held) return { line: confirmationLine(name), suffix: ` *(held for merge${size ? ` · ${size}` : ''})*` };
  return size ? { line: confirmationLine(name), suffix: ` *(${size})*` } : undefined;
}

export interface WriteContext {
  head?: 1 | 2;
  /** When this reply's generation started. */
  genStartedAt: number;
  now: number;
}

/** The fields a write puts on an artifact; a null kind clears it, an absent scope keeps it. */
function writeFields(w: ParsedWrite): Partial<Artifact> {
  return { name: w.name, content: w.content, ...(w.scope ? { scope: w.scope } : {}), ...(w.kind ? { kind: w.kind } : {}) };
}

export function applyWrites(artifacts: readonly Artifact[], writes: readonly ParsedWrite[], ctx: WriteContext, newId: () => string): Applied & { heldNames: string[] } {
  const list = [...artifacts];
  const actions: LibrarianEntry[] = [];
  const notes: LineNote[] = [];
  const heldNames: string[] = [];
  const { head, now } = ctx;
  for (const w of writes) {
    // Several artifacts may share a name: the first is the one the model means; the others are left alone.
    const at = list.findIndex((a) => sameName(a.name, w.name));
    const target = list[at];
    if (!target) {
      const created: Artifact = { id: newId(), ...writeFields(w), updatedAt: now, ...(head ? { updatedByHead: head } : {}) } as Artifact;
      list.push(created);
      const action = row(now, 'create', w.name, head, { added: w.content.split('\n').length, removed: 0 });
      actions.push(action);
      const note = sizeNote(w.name, action, false);
      if (note) notes.push(note);
      continue;
    }
    const otherHeadFirst =
      head !== undefined &&
      target.updatedByHead !== undefined &&
      target.updatedByHead !== head &&
      (target.updatedAt ?? 0) > ctx.genStartedAt &&
      target.content !== w.content;
    if (otherHeadFirst) {
      const base = target.revisions?.find((r) => r.at === target.updatedAt)?.content;
      const { added, removed } = diffStats(base ?? target.content, w.content);
      const pending = [...(target.pending ?? []), { content: w.content, head, at: now, ...(base !== undefined ? { base } : {}) }];
      const displaced = pending.slice(0, Math.max(0, pending.length - MAX_HELD_EDITS));
      list[at] = {
        ...target,
        pending: pending.slice(-MAX_HELD_EDITS),
        ...(displaced.length ? { revisions: keepRevisions([...(target.revisions ?? []), ...heldAsRevisions(target.name, displaced, now, 'displaced')]) } : {}),
      };
      const other = target.updatedByHead;
      const action = row(now, 'hold', w.name, head, { added, removed, detail: `head ${other} got there first — edit held verbatim (${Math.min(pending.length, MAX_HELD_EDITS)} pending)` });
      actions.push(action);
      notes.push(sizeNote(w.name, action, true)!);
      heldNames.push(w.name);
      continue;
    }
    const { added, removed } = diffStats(target.content, w.content);
    const cleared = target.pending ?? [];
    const snapshotted: Artifact = cleared.length ? { ...target, revisions: keepRevisions([...(target.revisions ?? []), ...heldAsRevisions(target.name, cleared, now, 'cleared')]) } : target;
    const { disabled: _d, pending: _p, ...revised } = reviseArtifact(snapshotted, writeFields(w), 'model', now);
    // A tag without a kind attribute clears the kind; a tool write keeps it.
    if (w.kind === null) delete revised.kind;
    list[at] = { ...revised, updatedAt: now, ...(head ? { updatedByHead: head } : {}) };
    const action = row(now, cleared.length ? 'merge' : 'revise', w.name, head, {
      added,
      removed,
      ...(cleared.length ? { detail: `master landed — cleared ${cleared.length} held edit(s)` } : {}),
    });
    actions.push(action);
    const note = sizeNote(w.name, action, false);
    if (note) notes.push(note);
  }
  return { artifacts: list, actions, notes, heldNames };
}

/** Codex facts appended to every compiled artifact, or a new "Codex" first in the list. */
export function appendCodexFacts(artifacts: readonly Artifact[], contents: readonly string[], newId: () => string, now: number, head?: 1 | 2): { artifacts: Artifact[]; actions: LibrarianEntry[] } {
  const facts = contents
    .map((c) => c.trim())
    .filter(Boolean)
    .join('\n\n');
  if (!facts) return { artifacts: [...artifacts], actions: [] };
  const codex = artifacts.find((a) => a.compiled);
  const list = codex
    ? artifacts.map((a) => (a.compiled ? { ...a, content: `${a.content.trimEnd()}\n\n${facts}` } : a))
    : [{ id: newId(), name: 'Codex', content: facts, compiled: true }, ...artifacts];
  return { artifacts: list, actions: [row(now, 'codex', codex?.name ?? 'Codex', head, { detail: `${contents.length} fact(s) appended` })] };
}

/** The notes appended to the reply's lines, each to the first line that matches. */
export function annotateReply(text: string, notes: readonly LineNote[]): string {
  let out = text;
  for (const { line, suffix } of notes) {
    const at = out.toLowerCase().indexOf(line.toLowerCase());
    if (at >= 0) out = out.slice(0, at + line.length) + suffix + out.slice(at + line.length);
  }
  return out;
}

export const keepLibrarianLog = (log: readonly LibrarianEntry[] | undefined, rows: readonly LibrarianEntry[]) => [...(log ?? []), ...rows].slice(-MAX_LIBRARIAN_ROWS);

export type CodexMode = 'propose' | 'auto' | 'off';

export interface ReplyChanges {
  hide: string[];
  show: string[];
  renames: Rename[];
  writes: ParsedWrite[];
  proposals: CodexDraft[];
}

export interface ChatArtifactState {
  artifacts?: Artifact[];
  librarianLog?: LibrarianEntry[];
  codexProposals?: CodexProposal[];
}

export interface CommitOutcome {
  fields: Required<Pick<ChatArtifactState, 'artifacts' | 'librarianLog'>> & Pick<ChatArtifactState, 'codexProposals'>;
  content: string;
  heldNames: string[];
  /** Events to log: held edits, ignored codex proposals. */
  events: [string, string][];
}

/** Every artifact step of one commit, in order, over the chat as it is now. */
export function applyReplyChanges(
  chat: ChatArtifactState,
  content: string,
  changes: ReplyChanges,
  ctx: WriteContext & { codexMode: CodexMode; simpleArtifacts: boolean },
  newId: () => string,
): CommitOutcome {
  const events: [string, string][] = [];
  const visibility = applyVisibility(chat.artifacts ?? [], changes, ctx.now, ctx.head);
  const renamed = applyRenames(visibility.artifacts, changes.renames, ctx.now, ctx.head);
  const written = applyWrites(renamed.artifacts, changes.writes, ctx, newId);
  for (const name of written.heldNames) events.push(['artifact_held', `"${name}" — parallel edit held for merge next turn`]);
  let artifacts = written.artifacts;
  const actions = [...visibility.actions, ...renamed.actions, ...written.actions];
  let codexProposals = chat.codexProposals;
  if (changes.proposals.length) {
    if (ctx.simpleArtifacts) events.push(['codex_ignored', `${changes.proposals.length} <codex> proposal(s) dropped — simple artifacts`]);
    else if (ctx.codexMode === 'auto') {
      const appended = appendCodexFacts(artifacts, changes.proposals.map((p) => p.content), newId, ctx.now, ctx.head);
      artifacts = appended.artifacts;
      actions.push(...appended.actions);
    } else if (ctx.codexMode === 'propose') {
      codexProposals = [...(codexProposals ?? []), ...changes.proposals.map((p) => ({ id: newId(), reason: p.reason, content: p.content }))];
    }
  }
  return {
    fields: { artifacts, librarianLog: keepLibrarianLog(chat.librarianLog, actions), ...(codexProposals ? { codexProposals } : {}) },
    content: annotateReply(content, [...visibility.notes, ...renamed.notes, ...written.notes]),
    heldNames: written.heldNames,
    events,
  };
}
