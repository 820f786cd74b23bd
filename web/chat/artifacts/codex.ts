// The chat's codex from the user's side: compiling older turns into durable
// canon plus a recap, consolidating the deltas appended over time, and the
// proposals a reply made. Compile and consolidate revise an existing codex in
// place, so its earlier text stays in the history.

import type { FrameStore } from '../../store/frame-store';
import { newId } from '../../common/ids';
import type { Conversation, Message } from '../../storage/records';
import type { Settings } from '../../storage/settings';
import { auxModel } from '../aux-model';
import { mayCallModel } from '../../store/require-key';
import type { ChatMessage, ChatStreamRequest } from '../../providers/chat-request';
import { compactableIndexes, foldedChat, type KeepCounts } from '../sizing/compaction-rules';
import { splitThinking } from '../../common/text-tags';
import { appendCodexFacts } from './commit-writes';
import { artifactsOf, removeArtifacts, reviseArtifact, type Artifact } from '../../storage/artifact-rules';
import type { SlashCommandRun } from '../generation/road-context';
import { waitsForReply } from '../generation/send-commands';

export const COMPILED_NAME = 'World & canon (compiled)';
export const NOT_ENOUGH_TURNS = 'Not enough older turns to compile — nothing to fold.';
export const COMPILE_FAILED = 'Compile failed.';
export const NO_CODEX = 'No compiled codex to consolidate yet.';
export const CONSOLIDATE_FAILED = 'Consolidate failed.';
export const CONVERTING_TEXT = 'Converting…';
export const CONSOLIDATING_TEXT = 'Consolidating…';

export function compileSystem(codex: string | undefined, recap: string | undefined): string {
  return [
    'You are preserving the memory of a long story so it can continue without resending all prior turns. The turns below will be REMOVED from context and replaced by what you write, so be complete — omit only chit-chat and redundancy.',
    'Output two sections separated by a line containing exactly === RECAP ===',
    'SECTION 1 — WORLDBUILDING REFERENCE (durable canon ONLY): the setting and its world rules; each character\'s lasting identity, personality, voice and relationships; recurring locations and items; the established style, tone and formatting. No plot, no events.',
    'SECTION 2 — STORY SO FAR: a chronological recap, the current situation and the open threads.',
    'Write both so someone could continue seamlessly from them alone.',
    ...(codex ? [`Fold the existing worldbuilding document below into SECTION 1: preserve everything still relevant, integrate new lasting facts, and do NOT drop earlier canon.\n\nExisting worldbuilding document:\n${codex}`] : []),
    ...(recap ? [`Fold the existing recap below into SECTION 2 the same way.\n\nExisting recap:\n${recap}`] : []),
  ].join('\n');
}

export const CONSOLIDATE_SYSTEM = [
  'You are consolidating a LIVING REFERENCE DOCUMENT (a codex). Over time, short DELTA notes have been appended to the bottom — new facts and CORRECTIONs that were never folded into the body.',
  "Produce ONE clean, complete, deduplicated version of the document: integrate each appended delta into the section it belongs to, apply every CORRECTION by overwriting the stale line it fixes, and remove redundant or superseded statements. Preserve ALL still-true facts — drop nothing important, only the duplication. Keep the existing structure and headings. Do not invent anything new; only reorganize and reconcile what's already present.",
  'Output the single consolidated document and nothing else.',
].join('\n');

const turnText = (m: Message) => `${m.role.toUpperCase()}: ${m.content}${m.attachmentsText ?? ''}`;
const RECAP_LINE = /^=+\s*RECAP\s*=+\s*$/im;

/** Section 1 and the recap of a compile answer; without the RECAP line the whole answer is section 1. */
export function splitCompiled(reply: string): { canon: string; recap: string } {
  const m = RECAP_LINE.exec(reply);
  if (!m) return { canon: reply.trim(), recap: '' };
  return { canon: reply.slice(0, m.index).trim(), recap: reply.slice(m.index + m[0].length).trim() };
}

/** The chat's codex after a compile: the first compiled artifact revised in place and put first, further compiled ones removed (tombstoned). */
export function withCompiledCodex(chat: Conversation, canon: string, at: number, id: () => string): Conversation {
  const compiled = artifactsOf(chat.artifacts).filter((a) => a.compiled);
  const fields = { name: COMPILED_NAME, content: canon, compiled: true, kind: 'canon' };
  const codex: Artifact = compiled[0] ? reviseArtifact(compiled[0], fields, 'model', at) : { id: id(), ...fields };
  const rest = removeArtifacts(chat, compiled.slice(1).map((a) => a.id), at);
  return { ...rest, artifacts: [codex, ...(rest.artifacts ?? []).filter((a) => a.id !== codex.id)] };
}

export interface CodexDeps {
  streamChatCompletion(settings: Settings, request: ChatStreamRequest): Promise<string>;
  /** The window's one busy flag of compaction, compiling and consolidating. */
  runExclusive(text: string, job: () => Promise<void>): Promise<boolean>;
  now?: () => number;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : '');

export function createCodex(store: FrameStore, deps: CodexDeps) {
  const now = deps.now ?? Date.now;
  const chatOf = (id: string) => store.state.conversations.find((c) => c.id === id);

  /** The guards compile and consolidate share; true when the job may start. */
  function mayStart(chat: Conversation | undefined): chat is Conversation {
    return !!chat && !(store.state.generations[chat.id] ?? []).length && mayCallModel(store);
  }

  async function ask(settings: Settings, chat: Conversation, messages: ChatMessage[], temperature: number): Promise<string> {
    return splitThinking(await deps.streamChatCompletion(settings, { model: auxModel(settings, chat.model), messages, apiKey: '', temperature })).content.trim();
  }

  function showCodex(): void {
    store.setSidePanel('artifacts');
  }

  async function compileCodex(chatId: string, keep?: KeepCounts): Promise<boolean> {
    const chat = chatOf(chatId);
    if (!mayStart(chat)) return false;
    const settings = store.state.settings;
    const counts = keep ?? { ai: settings.keepLastAi, user: settings.keepLastUser };
    const picked = compactableIndexes(chat.messages, counts);
    if (picked.length < 2) {
      store.showError(NOT_ENOUGH_TURNS);
      return false;
    }
    let done = false;
    const ran = await deps.runExclusive(CONVERTING_TEXT, async () => {
      try {
        const ids = new Set(picked.map((i) => chat.messages[i].id).filter((id): id is string => !!id));
        const codex = artifactsOf(chat.artifacts).find((a) => a.compiled)?.content;
        const messages: ChatMessage[] = [
          { role: 'system', content: compileSystem(codex, chat.summary?.trim() || undefined) },
          { role: 'user', content: `Conversation to compile:\n\n${picked.map((i) => turnText(chat.messages[i])).join('\n\n')}` },
        ];
        const { canon, recap } = splitCompiled(await ask(settings, chat, messages, 0.3));
        if (!canon) throw new Error(COMPILE_FAILED);
        const landed = chatOf(chatId);
        if (!landed) return;
        const at = now();
        const folded = foldedChat(landed, ids, recap, at);
        const { summaryExcluded: _x, compactedCount: _c, compactedAt: _a, summary: _s, ...kept } = folded;
        const next: Conversation = { ...kept, ...(recap ? { summary: recap } : {}), ...(landed.compactedAt !== undefined ? { compactedAt: landed.compactedAt } : {}) };
        await store.commitConversation(withCompiledCodex(next, canon, at, newId));
        showCodex();
        done = true;
      } catch (e) {
        store.showError(errorText(e) || COMPILE_FAILED);
      }
    });
    return ran && done;
  }

  async function consolidateCodex(chatId: string): Promise<boolean> {
    const chat = chatOf(chatId);
    if (!mayStart(chat)) return false;
    const codex = artifactsOf(chat.artifacts).find((a) => a.compiled && a.content.trim());
    if (!codex) {
      store.showError(NO_CODEX);
      return false;
    }
    let done = false;
    const ran = await deps.runExclusive(CONSOLIDATING_TEXT, async () => {
      try {
        const messages: ChatMessage[] = [
          { role: 'system', content: CONSOLIDATE_SYSTEM },
          { role: 'user', content: `Codex to consolidate:\n\n${codex.content}` },
        ];
        const content = await ask(store.state.settings, chat, messages, 0.2);
        if (!content) throw new Error(CONSOLIDATE_FAILED);
        const landed = chatOf(chatId);
        if (!landed) return;
        const at = now();
        const artifacts = (landed.artifacts ?? []).map((a) => (a.compiled ? reviseArtifact(a, { content }, 'model', at) : a));
        await store.commitConversation({ ...landed, artifacts });
        showCodex();
        done = true;
      } catch (e) {
        store.showError(errorText(e) || CONSOLIDATE_FAILED);
      }
    });
    return ran && done;
  }

  /** Applies the proposals' contents to the codex and takes them off the list; no log row, no revision. */
  async function approve(chatId: string, ids: ReadonlySet<string> | 'all'): Promise<void> {
    const chat = chatOf(chatId);
    const proposals = chat?.codexProposals ?? [];
    const taken = proposals.filter((p) => ids === 'all' || ids.has(p.id));
    if (!chat || !taken.length) return;
    const { artifacts } = appendCodexFacts(chat.artifacts ?? [], taken.map((p) => p.content), newId, now());
    const left = proposals.filter((p) => !taken.includes(p));
    await store.commitConversation({ ...chat, artifacts, codexProposals: left });
  }

  async function reject(chatId: string, ids: ReadonlySet<string> | 'all'): Promise<void> {
    const chat = chatOf(chatId);
    if (!chat?.codexProposals?.length) return;
    await store.commitConversation({ ...chat, codexProposals: ids === 'all' ? [] : chat.codexProposals.filter((p) => !ids.has(p.id)) });
  }

  return {
    compileCodex,
    consolidateCodex,
    approveProposal: (chatId: string, id: string) => approve(chatId, new Set([id])),
    approveAllProposals: (chatId: string) => approve(chatId, 'all'),
    rejectProposal: (chatId: string, id: string) => reject(chatId, new Set([id])),
    rejectAllProposals: (chatId: string) => reject(chatId, 'all'),
    /** "/compile [keep N | keep N/M]"; while the chat writes a reply it waits. */
    runCommand(text: string, chatId: string | undefined): SlashCommandRun {
      const m = /^\/compile(?![\w-])\s*(?:keep\s+(\d+)(?:\s*[/,]\s*(\d+))?)?/i.exec(text.trim());
      if (!m) return false;
      if (chatId && (store.state.generations[chatId] ?? []).length) return { waits: waitsForReply('/compile') };
      const keep = m[1] !== undefined ? { ai: Number(m[1]), user: Number(m[2] ?? m[1]) } : undefined;
      if (chatId) void compileCodex(chatId, keep);
      return true;
    },
  };
}

export type Codex = ReturnType<typeof createCodex>;
