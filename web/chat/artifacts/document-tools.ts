// Tools that work on one artifact without the conversation: the editing agent
// (the document and the user's notes only, so it stays cheap), sections split
// or extracted verbatim, saving a message as an artifact, and files added to a
// chat becoming its artifacts at once.

import type { FrameStore } from '../../store/frame-store';
import { newId } from '../../common/ids';
import type { Conversation, Message } from '../../storage/records';
import type { Settings } from '../../storage/settings';
import { mayCallModel } from '../../store/require-key';
import type { ChatMessage, ChatStreamRequest } from '../../providers/chat-request';
import { unfenced } from '../generation/index-cards';
import { splitThinking } from '../../common/text-tags';
import { artifactsOf, reviseArtifact, type Artifact } from '../../storage/artifact-rules';

export interface Section {
  level: 1 | 2;
  title: string;
  content: string;
  words: number;
  chars: number;
}

const FRONT = '(front matter)';
const HEADING = /^(#{1,2}) (.*)$/;

export function splitSections(text: string): Section[] {
  const sections: { level: 1 | 2; title: string; lines: string[] }[] = [];
  let current = { level: 1 as 1 | 2, title: FRONT, lines: [] as string[] };
  sections.push(current);
  for (const line of text.split('\n')) {
    const m = HEADING.exec(line);
    if (m) {
      current = { level: m[1].length as 1 | 2, title: m[2].trim(), lines: [line] };
      sections.push(current);
    } else current.lines.push(line);
  }
  return sections
    .map((s) => {
      const content = s.lines.join('\n').replace(/^(?:[ \t]*\n)+/, '').trimEnd();
      return { level: s.level, title: s.title, content, words: content.replace(/^#{1,6}\s/gm, '').split(/\s+/).filter(Boolean).length, chars: content.length };
    })
    .filter((s, i) => !(i === 0 && s.title === FRONT && !s.content.trim()));
}

/** The picked level-1 and level-2 sections (and the front matter) verbatim, deeper headings inside them included. */
export function extractSections(text: string, titles: readonly string[]): string {
  const picked = new Set(titles.map((t) => t.trim().toLowerCase()));
  const out: string[] = [];
  // Copying stops at a heading not picked of this level or above; the front matter ends at any heading.
  let level = picked.has(FRONT) ? Infinity : 0;
  for (const line of text.split('\n')) {
    const m = HEADING.exec(line);
    if (m) {
      const at = m[1].length;
      if (picked.has(m[2].trim().toLowerCase())) level = at;
      else if (level && at <= level) level = 0;
    }
    if (level) out.push(line);
  }
  return out.join('\n').replace(/\n{3,}/g, '\n\n').trim();
}

export interface AgentNotes {
  instruction?: string;
  critiques: { line: number; text: string }[];
  /** The chat's summary, when the user gives it to the agent. */
  summary?: string;
}

export const AGENT_SYSTEM =
  'You are a precise document editor. You are given ONE document and the user\'s edit instructions. Return the COMPLETE, revised document and NOTHING else — no preamble, no commentary, no code fences. Preserve everything not targeted by the instructions, keep the document\'s existing structure and formatting, and keep any leading/trailing `///` background markers exactly as they are. Make only the requested changes.';
export const AGENT_FAILED = 'Artifact edit failed.';
export const NOTHING_TO_SAVE = "Nothing to save yet — there's no message content in this chat.";
export const EMPTY_EXTRACT = 'Those sections came out empty — nothing was extracted.';

export function agentMessages(content: string, notes: AgentNotes): ChatMessage[] {
  const lines = content.split('\n');
  const system = notes.summary ? `${AGENT_SYSTEM}\n\nStory-so-far context (for understanding only — do NOT copy it into the document):\n${notes.summary}` : AGENT_SYSTEM;
  const parts = [
    ...(notes.instruction?.trim() ? [`Overall instruction:\n${notes.instruction.trim()}`] : []),
    ...(notes.critiques.length
      ? [`Line-specific critiques:\n${[...notes.critiques].sort((a, b) => a.line - b.line).map((c) => `- line ${c.line + 1} ("${(lines[c.line] ?? '').trim().slice(0, 60)}"): ${c.text}`).join('\n')}`]
      : []),
    `Document to edit:\n${content}`,
  ];
  return [
    { role: 'system', content: system },
    { role: 'user', content: parts.join('\n\n') },
  ];
}

/** The name of a message saved as an artifact: the given one, else its first line without "#" marks (40 characters and "…"), else "Artifact". */
export function messageArtifactName(content: string, name?: string): string {
  if (name?.trim()) return name.trim();
  const first = content.split('\n', 1)[0].replace(/^#+/, '').trim();
  if (!first) return 'Artifact';
  return first.length > 40 ? `${first.slice(0, 40)}…` : first;
}

/** A file's artifact name: without its last extension ("notes.final.md" → "notes.final"); ".env" stays; "Document" without a name. */
export function documentArtifactName(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  const stem = (dot > 0 ? fileName.slice(0, dot) : fileName).trim();
  return stem || fileName.trim() || 'Document';
}

export const addedNotice = (n: number, advanced: boolean) => `Added ${n} file${n === 1 ? '' : 's'} to 📎 artifacts (${advanced ? '🧠 Advanced' : '🗂 Indexed'})`;

export interface DocumentToolDeps {
  streamChatCompletion(settings: Settings, request: ChatStreamRequest): Promise<string>;
  now?: () => number;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : '');

export function createDocumentTools(store: FrameStore, deps: DocumentToolDeps) {
  const now = deps.now ?? Date.now;
  const chatOf = (id: string) => store.state.conversations.find((c) => c.id === id);
  const artifactOf = (chat: Conversation | undefined, id: string) => artifactsOf(chat?.artifacts).find((a) => a.id === id);
  let editing = false;

  async function addArtifacts(chat: Conversation, added: Artifact[]): Promise<void> {
    await store.commitConversation({ ...chat, artifacts: [...(chat.artifacts ?? []), ...added] });
  }

  /** The agent's proposal for the artifact, or nothing (the error shown) when it could not run. */
  async function runAgentEdit(chatId: string, artifactId: string, notes: AgentNotes): Promise<string | undefined> {
    const chat = chatOf(chatId);
    const artifact = artifactOf(chat, artifactId);
    if (editing || !chat || !artifact || !mayCallModel(store)) return undefined;
    const settings = store.state.settings;
    editing = true;
    try {
      const reply = await deps.streamChatCompletion(settings, { model: chat.model || settings.model, messages: agentMessages(artifact.content, notes), apiKey: '', temperature: 0.3 });
      return unfenced(splitThinking(reply).content);
    } catch (e) {
      store.showError(errorText(e) || AGENT_FAILED);
      return undefined;
    } finally {
      editing = false;
    }
  }

  async function acceptAgentEdit(chatId: string, artifactId: string, content: string): Promise<void> {
    const chat = chatOf(chatId);
    const artifact = artifactOf(chat, artifactId);
    if (!chat || !artifact) return;
    await store.commitConversation({ ...chat, artifacts: chat.artifacts!.map((a) => (a.id === artifactId ? reviseArtifact(a, { content }, 'agent', now()) : a)) });
  }

  async function extractToOneArtifact(chatId: string, artifactId: string, titles: readonly string[]): Promise<Artifact | undefined> {
    const chat = chatOf(chatId);
    const artifact = artifactOf(chat, artifactId);
    if (!chat || !artifact) return undefined;
    const content = extractSections(artifact.content, titles);
    if (!content) {
      store.showError(EMPTY_EXTRACT);
      return undefined;
    }
    const extract: Artifact = { id: newId(), name: `${artifact.name} — extract`, content, scope: 'ondemand' };
    await addArtifacts(chat, [extract]);
    return extract;
  }

  async function splitIntoArtifacts(chatId: string, artifactId: string, titles: readonly string[]): Promise<Artifact[]> {
    const chat = chatOf(chatId);
    const artifact = artifactOf(chat, artifactId);
    if (!chat || !artifact) return [];
    const picked = new Set(titles.map((t) => t.trim().toLowerCase()));
    const parts = splitSections(artifact.content)
      .filter((s) => picked.has(s.title.toLowerCase()))
      .map((s): Artifact => ({ id: newId(), name: `${artifact.name} — ${s.title}`.slice(0, 120), content: s.content, scope: 'ondemand' }));
    if (parts.length) await addArtifacts(chat, parts);
    return parts;
  }

  async function saveMessageAsArtifact(chatId: string, message: Pick<Message, 'content'>, name?: string): Promise<Artifact | undefined> {
    const chat = chatOf(chatId);
    if (!chat) return undefined;
    const saved: Artifact = { id: newId(), name: messageArtifactName(message.content, name), content: message.content };
    await addArtifacts(chat, [saved]);
    return saved;
  }

  async function saveLastMessageAsArtifact(chatId: string, name?: string): Promise<boolean> {
    const last = chatOf(chatId)?.messages.filter((m) => !m.deleted).at(-1);
    if (!last?.content.trim()) {
      store.showError(NOTHING_TO_SAVE);
      return false;
    }
    return (await saveMessageAsArtifact(chatId, last, name)) !== undefined;
  }

  /** Files added to a chat: each an on-demand artifact of the selected chat (or of a new one), confirmed by a notice. */
  async function addDocuments(docs: readonly { name: string; content: string }[]): Promise<void> {
    if (!docs.length) return;
    const advanced = store.state.settings.advancedIndex === true;
    const selected = store.activeChat();
    const chat = selected ?? store.draftNewChat(undefined);
    const added = docs.map((d): Artifact => ({ id: newId(), name: documentArtifactName(d.name), content: d.content, scope: 'ondemand', ...(advanced ? { cardIndex: true } : {}) }));
    if (!selected) store.set({ conversations: [chat, ...store.state.conversations.filter((c) => c.id !== chat.id)] });
    await addArtifacts(chatOf(chat.id) ?? chat, added);
    if (!selected) store.openChat(chat.id);
    store.flashNotice(addedNotice(added.length, advanced));
  }

  return {
    runAgentEdit,
    acceptAgentEdit,
    extractToOneArtifact,
    splitIntoArtifacts,
    saveMessageAsArtifact,
    saveLastMessageAsArtifact,
    addDocuments,
    /** "/artifact [name]": saves the last message; true when the text was that command. */
    runCommand(text: string, chatId: string | undefined): boolean {
      const m = /^\/artifact(?![\w-])\s*(.*)$/is.exec(text.trim());
      if (!m) return false;
      if (chatId) void saveLastMessageAsArtifact(chatId, m[1].trim() || undefined);
      return true;
    },
  };
}

export type DocumentTools = ReturnType<typeof createDocumentTools>;
