// The per-message tools that change a chat: pin, bookmark, save as artifact,
// the subtext decision; and reading a reply aloud. Each takes the chat as it
// is when the action lands.

import type { FrameStore } from '../../store/frame-store';
import { lengthAnswer, type LengthBand } from '../artifacts/output-contract';
import { composerStateOf } from '../composer/composer-state';
import { newId } from '../../common/ids';
import type { Conversation, Message } from '../../storage/records';
import { stripSubtext } from '../../common/text-tags';
import { artifactName } from './message-body';
import { speechPlayback, type SpeechPlayback } from './speech-playback';

const withMessage = (chat: Conversation, id: string, change: (m: Message) => Message): Conversation => ({
  ...chat,
  messages: chat.messages.map((m) => (m.id === id ? change(m) : m)),
});

/** Pinning also takes the message out of the compacted ones. */
export const togglePin = (chat: Conversation, id: string) =>
  withMessage(chat, id, (m) => {
    const { pinned, compacted, ...rest } = m;
    return pinned ? (compacted ? { ...rest, compacted } : rest) : { ...rest, pinned: true };
  });

export const toggleBookmark = (chat: Conversation, id: string) =>
  withMessage(chat, id, ({ bookmarked, ...m }) => (bookmarked ? m : { ...m, bookmarked: true }) as Message);

/** The message's content as a new artifact of the chat. */
export function saveAsArtifact(chat: Conversation, id: string): Conversation {
  const message = chat.messages.find((m) => m.id === id);
  if (!message) return chat;
  return { ...chat, artifacts: [...(chat.artifacts ?? []), { id: newId(), name: artifactName(message.content), content: message.content }] };
}

/** Kept: the subtext stays hidden in its box. Public: its tags go and their text stays in the reply. */
export const decideSubtext = (chat: Conversation, id: string, keep: boolean) =>
  withMessage(chat, id, (m) => ({ ...m, subtextOk: keep, ...(keep ? {} : { content: stripSubtext(m.content) }) }));

/** The tools' handlers, each committing the chat as it is when it is clicked. */
export function messageTools(current: () => { store: FrameStore; chatId: string }, playback: SpeechPlayback = speechPlayback) {
  const apply = <A extends unknown[]>(change: (chat: Conversation, id: string, ...args: A) => Conversation) => (id: string, ...args: A) => {
    const { store, chatId } = current();
    const chat = store.state.conversations.find((c) => c.id === chatId);
    if (chat) void store.commitConversation(change(chat, id, ...args));
  };
  return {
    togglePin: apply(togglePin),
    toggleBookmark: apply(toggleBookmark),
    saveArtifact: apply(saveAsArtifact),
    decideSubtext: apply(decideSubtext),
    speak(message: Message) {
      const { store } = current();
      void playback.speak(message, store.state.settings, (text) => store.showError(text));
    },
    speaking: playback,
    answerLengthAsk: (band: LengthBand) => composerStateOf(current().store).sendText(lengthAnswer(band)),
  };
}
