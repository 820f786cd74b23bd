// A cheap analysis of one artifact or of a container's members, written by the
// chat's model from the material alone (never the conversation), shown for
// review and kept, on request, as an on-demand artifact beside what it read.

import type { FrameStore } from '../store/frame-store';
import { newId } from '../common/ids';
import type { Conversation } from '../storage/records';
import type { Settings } from '../storage/settings';
import type { ChatMessage, ChatStreamRequest } from '../providers/chat-request';
import { unfenced } from '../chat/generation/index-cards';
import { splitThinking } from '../common/text-tags';
import { artifactsOf, type Artifact } from '../storage/artifact-rules';
import { containerMembers, containerOf } from '../store/artifact-actions';

export interface AnalysisTarget {
  kind: 'artifact' | 'container';
  id: string;
}

export const ANALYSIS_SYSTEM =
  'You are a sharp analyst. Produce a CONCISE structured analysis of the material below, in markdown. Cover: key facts/entities, themes, and any internal contradictions or gaps. End with a 2–3 sentence gist. Do not invent details — summarize only what is present.';
export const ANALYSIS_TEMPERATURE = 0.3;
export const ANALYZING_TEXT = 'Analyzing… (cheap — sees only the doc, not the chat)';

/** What the model reads: an artifact's content, or a non-empty container's members under "## " headings. */
export function analysisMaterial(chat: Conversation, target: AnalysisTarget): { name: string; material: string } | undefined {
  if (target.kind === 'artifact') {
    const artifact = artifactsOf(chat.artifacts).find((a) => a.id === target.id);
    return artifact && { name: artifact.name, material: artifact.content };
  }
  const container = containerOf(chat, target.id);
  const members = containerMembers(chat, target.id);
  if (!container || !members.length) return undefined;
  return { name: container.name, material: members.map((m) => `## ${m.name}\n${m.content}`).join('\n\n') };
}

export const analysisMessages = (name: string, material: string): ChatMessage[] => [
  { role: 'system', content: ANALYSIS_SYSTEM },
  { role: 'user', content: `Material to analyze (“${name}”):\n\n${material}` },
];

/** The kept analysis: named after what it read, on demand, in the analysed artifact's container or the analysed container. */
export function analysisArtifact(chat: Conversation, target: AnalysisTarget, result: string, id: string): Artifact | undefined {
  if (target.kind === 'artifact') {
    const artifact = artifactsOf(chat.artifacts).find((a) => a.id === target.id);
    if (!artifact) return undefined;
    return { id, name: `✦ Analysis — ${artifact.name || 'doc'}`, content: result, scope: 'ondemand', ...(artifact.container ? { container: artifact.container } : {}) };
  }
  const container = containerOf(chat, target.id);
  return container && { id, name: `✦ Analysis — ${container.name || 'bundle'}`, content: result, scope: 'ondemand', container: container.id };
}

export interface AnalysisDeps {
  streamChatCompletion(settings: Settings, request: ChatStreamRequest): Promise<string>;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function createArtifactAnalysis(store: FrameStore, deps: AnalysisDeps) {
  const chatOf = (id: string | undefined) => store.state.conversations.find((c) => c.id === id);
  const open = () => store.state.artifactPanel.analysis;
  let runs = 0;

  /** Runs the analysis of the target in the chat on screen; a newer run or a dismissal drops this one's answer. */
  async function analyzeArtifact(target: AnalysisTarget): Promise<void> {
    const chat = store.activeChat();
    const read = chat && analysisMaterial(chat, target);
    if (!chat || !read) return;
    const run = ++runs;
    store.patchArtifactPanel({ analysis: { ...target, name: read.name, running: true, chatId: chat.id } });
    const settings = store.state.settings;
    try {
      const reply = await deps.streamChatCompletion(settings, {
        model: chat.model || settings.model,
        messages: analysisMessages(read.name, read.material),
        apiKey: '',
        temperature: ANALYSIS_TEMPERATURE,
        stripVeniceSystemPrompt: settings.stripVeniceSystemPrompt,
      });
      if (run !== runs || !open()) return;
      store.patchArtifactPanel({ analysis: { ...open()!, running: false, result: unfenced(splitThinking(reply).content) } });
    } catch (e) {
      if (run !== runs || !open()) return;
      store.patchArtifactPanel({ analysis: undefined });
      store.showError(errorText(e));
    }
  }

  /** Saves the shown result as an artifact of the analysed chat and selects it. */
  async function keepAnalysis(): Promise<void> {
    const shown = open();
    const chat = chatOf(shown?.chatId);
    if (!shown?.result || !chat) return;
    const kept = analysisArtifact(chat, shown, shown.result, newId());
    if (!kept) return;
    await store.commitConversation({ ...chat, artifacts: [...(chat.artifacts ?? []), kept] });
    store.patchArtifactPanel({ analysis: undefined, selectedId: kept.id });
  }

  function dismissAnalysis(): void {
    runs++;
    store.patchArtifactPanel({ analysis: undefined });
  }

  function redoAnalysis(): Promise<void> {
    const shown = open();
    return shown ? analyzeArtifact({ kind: shown.kind, id: shown.id }) : Promise.resolve();
  }

  return { analyzeArtifact, keepAnalysis, dismissAnalysis, redoAnalysis };
}

export type ArtifactAnalysis = ReturnType<typeof createArtifactAnalysis>;
