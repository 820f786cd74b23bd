// Index cards, written in the background: a long on-demand document marked
// "advanced" is listed in the recall index by a model-written card of about a
// quarter of its length. Cards are written one at a time for the selected
// chat; a newer round (the chat or its documents changed) stops the older
// one after its call in flight, and a card is kept only while its document
// still has the content it was written from.

import type { FrameStore } from '../../store/frame-store';
import type { Conversation } from '../../storage/records';
import type { Settings } from '../../storage/settings';
import type { ChatStreamRequest } from '../../providers/chat-request';
import { splitThinking } from '../../common/text-tags';
import type { ReferenceDocument } from './reference-documents';
import { contentSignature } from '../../storage/artifact-rules';

export const CARD_MIN_CHARS = 400;
export const CARD_SYSTEM =
  'You write a dense INDEX CARD for a reference document — about a QUARTER of its length. Preserve as many CONCRETE specifics as possible: names, dates, numbers, places, relationships, and any rules/canon stated. Prioritize specific facts over general description. Never add anything not in the source. Output ONLY the card (markdown is fine), no preamble or commentary.';

type CardDocument = ReferenceDocument & { cardSrc?: string };

const words = (text: string) => text.split(/\s+/).filter(Boolean).length;

export const cardPrompt = (content: string) =>
  `Write the index card for the document below — AT MOST about ${Math.max(60, Math.round(0.25 * words(content)))} words.\n\n${content}`;

/** A reply wrapped whole in one code fence is unwrapped. */
export function unfenced(reply: string): string {
  const m = /^```[^\n]*\n([\s\S]*?)\n?```$/.exec(reply.trim());
  return (m ? m[1] : reply).trim();
}

/** The chat's documents that need a card: on, on demand, advanced, long, without a card of their current content. */
export function documentsDue(chat: Conversation): CardDocument[] {
  return ((chat.artifacts ?? []) as CardDocument[]).filter(
    (a) => a && !a.disabled && a.scope === 'ondemand' && a.cardIndex && typeof a.content === 'string' && a.content.trim().length > CARD_MIN_CHARS && (!a.card || a.cardSrc !== contentSignature(a.content)),
  );
}

export interface IndexCardDeps {
  streamChatCompletion(settings: Settings, request: ChatStreamRequest): Promise<string>;
}

export function startIndexCards(store: FrameStore, deps: IndexCardDeps): () => void {
  const handled = new Set<string>();
  let round = 0;
  let roundKey = '';

  async function writeCard(settings: Settings, chat: Conversation, doc: CardDocument): Promise<string> {
    const reply = await deps.streamChatCompletion(settings, {
      model: chat.model || settings.model,
      apiKey: '',
      temperature: 0.2,
      messages: [
        { role: 'system', content: CARD_SYSTEM },
        { role: 'user', content: cardPrompt(doc.content) },
      ],
    });
    return unfenced(splitThinking(reply).content);
  }

  /** Stores the card on the chat as it is now, only while the document still has the content it was written from. */
  async function keep(chatId: string, docId: string, signature: string, card: string): Promise<void> {
    const chat = store.state.conversations.find((c) => c.id === chatId);
    const target = (chat?.artifacts as CardDocument[] | undefined)?.find((a) => a.id === docId);
    if (!chat || !target || contentSignature(target.content) !== signature) return;
    const artifacts = (chat.artifacts as CardDocument[]).map((a) => (a === target ? { ...a, card, cardSrc: signature } : a));
    await store.patchConversation(chatId, { artifacts });
  }

  async function run(mine: number, chat: Conversation, due: CardDocument[]): Promise<void> {
    const pairs = due.map((d) => `${d.id}|${contentSignature(d.content)}`);
    pairs.forEach((p) => handled.add(p));
    for (let i = 0; i < due.length; i++) {
      let card = '';
      try {
        card = await writeCard(store.state.settings, chat, due[i]);
      } catch {
        // A failed card is tried again on a later change.
      }
      // A card that arrives after other changes was paid for: it is kept while its own document still has the content it was written from.
      if (card) await keep(chat.id, due[i].id, contentSignature(due[i].content), card).catch(() => handled.delete(pairs[i]));
      else handled.delete(pairs[i]);
      if (mine !== round) {
        pairs.slice(i + 1).forEach((p) => handled.delete(p));
        return;
      }
    }
  }

  function check(): void {
    const { settings } = store.state;
    const chat = store.activeChat();
    if (!chat || !settings.artifactsEnabled || settings.minimalPrompt) return;
    const due = documentsDue(chat).filter((d) => !handled.has(`${d.id}|${contentSignature(d.content)}`));
    const key = `${chat.id}:${(chat.artifacts ?? []).map((a) => `${(a as CardDocument).id}|${contentSignature(String((a as CardDocument).content))}`).join(',')}`;
    if (key === roundKey) return;
    roundKey = key;
    if (!due.length) return;
    void run(++round, chat, due);
  }

  check();
  return store.subscribe(check);
}
