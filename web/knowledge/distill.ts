// The knowledge library's model calls: the distillation (streamed), its card,
// and the playbook, all with the one fixed model.

import type { ChatStreamRequest } from '../providers/chat-request';
import { isAbortError } from '../providers/provider-errors';
import type { StreamStats } from '../providers/stream-reader';
import { callEnding } from '../chat/generation/reply-endings';
import type { Settings } from '../storage/settings';
import { CARD_PROMPT, DISTILLATION_PROMPT, PLAYBOOK_PROMPT } from './knowledge-prompts';
import { knowledgeId, parseCard, parseDistillation, parsePlaybook, type KnowledgeCard, type KnowledgeDoc, type KnowledgePlaybook, type KnowledgeSource } from './knowledge-rules';

export const KNOWLEDGE_MODEL = 'z-ai/glm-5.2';
const TEMPERATURE = 0.2;
const DISTIL_TOKENS = 16_000;
const AUX_TOKENS = 4_000;

export type ModelCall = (settings: Settings, request: ChatStreamRequest) => Promise<string>;
export type DistilStage = 'distilling' | 'carding' | 'done';

const ask = (call: ModelCall, settings: Settings, content: string, maxTokens: number, extra: Partial<ChatStreamRequest> = {}) =>
  call(settings, { model: KNOWLEDGE_MODEL, apiKey: '', temperature: TEMPERATURE, maxTokens, messages: [{ role: 'user', content }], ...extra });

const claimsBlock = (skeleton: readonly string[]) => `## Skeleton\n${skeleton.map((c, i) => `${i + 1}. ${c}`).join('\n')}`;


export function createKnowledgeCalls(call: ModelCall, now: () => number = Date.now) {
  async function writeKnowledgeCard(settings: Settings, skeleton: readonly string[], signal?: AbortSignal): Promise<KnowledgeCard> {
    return parseCard(await ask(call, settings, `${CARD_PROMPT}\n\n${claimsBlock(skeleton)}`, AUX_TOKENS, { signal }));
  }

  async function buildPlaybook(settings: Settings, skeleton: readonly string[], signal?: AbortSignal): Promise<KnowledgePlaybook> {
    return parsePlaybook(await ask(call, settings, `${PLAYBOOK_PROMPT}\n\n${claimsBlock(skeleton)}`, AUX_TOKENS, { signal }));
  }

  async function distillSource(
    settings: Settings,
    transcript: string,
    source: KnowledgeSource,
    signal: AbortSignal | undefined,
    onStage: (stage: DistilStage) => void,
    onDelta: (piece: string) => void,
  ): Promise<KnowledgeDoc> {
    onStage('distilling');
    let stats: StreamStats | undefined;
    const reply = await ask(call, settings, `${DISTILLATION_PROMPT}\n\n<transcript>\n${transcript}\n</transcript>`, DISTIL_TOKENS, {
      signal, onDelta, onStats: (s) => (stats = s),
    });
    const { document, skeleton } = parseDistillation(reply);
    let card: KnowledgeCard | undefined;
    if (skeleton.length) {
      onStage('carding');
      try {
        card = await writeKnowledgeCard(settings, skeleton, signal);
      } catch (e) {
        if (isAbortError(e)) throw e;
      }
    }
    onStage('done');
    const doc: KnowledgeDoc = { id: knowledgeId(now()), source, document, skeleton, transcript, createdAt: now() };
    if (card) doc.card = card;
    // A reply cut at the output limit, by a stall or mid-stream is not a whole distillation.
    if (callEnding(stats) !== 'finished') doc.incomplete = true;
    return doc;
  }

  return { distillSource, writeKnowledgeCard, buildPlaybook };
}

