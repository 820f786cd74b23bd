// The ways into the road: the composer's Send with its guards and switches, a
// user message appended with its reply queued, a keep-warm ping, and the new
// replies to questions already asked (Redo, Continue, Resend, Save & Resend).

import { effectiveModel, lastPick } from '../../store/top-bar';
import { newId } from '../../common/ids';
import { switchToBranch } from '../../storage/branches';
import type { Conversation, Message } from '../../storage/records';
import { assertModelArmed, providerOfModel } from '../../models/catalogue';
import { hasProviderKey } from '../../models/key-fields';
import { modelBlockReason } from '../../models/usable-model';
import { mayCallModel } from '../../store/require-key';
import { PING_TEXT } from '../cache/cache-check';
import { continueTurn, editedTurn, redoTurn, resendTurn, type QueuedTurn } from './regenerate';
import { provisionalTitle, quickTitle, takeSendSwitches } from './send-commands';
import { composerStateOf } from '../composer/composer-state';
import { createSendDispatch, type TurnDraft } from './send-dispatch';
import { errorText, type RoadContext, type SendOptions, type SendResult } from './road-context';
import type { ReplyQueue } from './reply-queue';

export const BUSY_TEXT = 'This chat is still writing a reply — wait for it, or turn ZaruRoru on to send in parallel.';

const REFUSED: SendResult = { accepted: false };

export function createSendEntry(ctx: RoadContext, queue: ReplyQueue) {
  const { store, deps, chatOf, generationsOf } = ctx;
  const { queueReply } = queue;
  const dispatch = createSendDispatch({ store, composer: composerStateOf(store), sendUserMessage: (t, o, c) => sendUserMessage(t, o, c), busyText: BUSY_TEXT, scoping: deps.scoping, distillImages: deps.distillImages });

  /** The composer's Send: guards, switches, then the send; refused sends leave the draft to the caller. */
  function sendFromComposer(draft: { text: string; web?: boolean; plan?: boolean; doc?: boolean } & Partial<Pick<TurnDraft, 'images' | 'docs'>>): SendResult {
    const settings = store.state.settings;
    const images = draft.images ?? [];
    const docs = draft.docs ?? [];
    const attached = images.length > 0 || docs.length > 0;
    if (!draft.text.trim() && !attached) return REFUSED;
    const selected = store.state.activeChatId ?? undefined;
    const command = attached ? false : deps.runSlashCommand?.(draft.text, selected);
    if (typeof command === 'object') {
      store.showError(command.waits);
      store.logEvent('send_blocked', 'the command waits for the reply being written');
      return REFUSED;
    }
    if (command) return { accepted: true, chatId: selected ?? '' };
    const turn = takeSendSwitches(draft.text, { web: !!draft.web, plan: !!draft.plan, doc: !!draft.doc }, settings.simpleArtifacts === true);
    if (!turn.text && !attached) {
      store.logEvent('send_blocked', 'nothing left after the slash command was stripped');
      return REFUSED;
    }
    const chat = store.activeChat();
    // A single chat writing a reply refuses the send, a swarm run's included (it asks after its own checks).
    const stillWriting = () => {
      if (!(chat && chat.mode !== 'dual' && generationsOf(chat.id).length)) return false;
      store.showError(BUSY_TEXT);
      store.logEvent('send_blocked', 'single mode is mid-reply');
      return true;
    };
    const team = deps.teamSend?.({ text: turn.text, images, docs, web: turn.web, plan: turn.plan, doc: turn.doc, stillWriting });
    if (team) return team;
    if (stillWriting()) return REFUSED;
    const model = effectiveModel(chat, settings, lastPick(store));
    const blocked = modelBlockReason(settings, model);
    if (blocked) {
      store.showError(blocked, (s) => !modelBlockReason(s, model));
      store.logEvent('send_blocked', blocked);
      // A missing key is added on the providers' page; a model is chosen on General.
      if (model && !hasProviderKey(settings, providerOfModel(model))) store.openSettingsForKeys();
      else store.setSettingsOpen(true);
      return REFUSED;
    }
    try {
      assertModelArmed(settings);
    } catch (e) {
      store.showError(errorText(e));
      return REFUSED;
    }
    return dispatch.fromComposer(chat?.id, { text: turn.text, images, docs, web: turn.web, plan: turn.plan, doc: turn.doc });
  }

  function titled(chat: Conversation, text: string, files: readonly { name: string }[]): Conversation {
    if (chat.title && chat.title !== 'New chat') return chat;
    return { ...chat, title: chat.quick ? quickTitle(text) : provisionalTitle(text, files) };
  }

  /** Appends the user message and queues its reply; refused while a single chat is busy. */
  function sendUserMessage(text: string, options: SendOptions = {}, chatId?: string): SendResult {
    const given = chatId ? chatOf(chatId) : store.activeChat();
    const base = given ?? store.draftNewChat(undefined);
    if (base.mode !== 'dual' && generationsOf(base.id).length) return REFUSED;
    const message: Message = {
      id: newId(),
      role: 'user',
      content: text,
      ...(options.rawImages?.length ? { images: options.rawImages } : {}),
      // A stitched grid is a screenshot when one of the images it shows is.
      ...([...(options.rawImages ?? []), ...(options.displayImages ?? [])].some((image) => deps.isScreenCapture?.(image)) ? { shot: true as const } : {}),
      ...(options.displayImages?.length ? { displayImages: options.displayImages } : {}),
      ...(options.attachmentsText ? { attachmentsText: options.attachmentsText } : {}),
      ...(options.files?.length ? { files: options.files } : {}),
      ...(options.meta ? { meta: options.meta } : {}),
      ...(options.plan ? { plan: true as const } : {}),
      ...(options.doc ? { doc: true as const } : {}),
      ...(options.scope ? { scope: options.scope } : {}),
    };
    const chat = titled({ ...base, ...(base.archived && base.quick ? { archived: false } : {}), messages: [...base.messages, message] }, text, options.files ?? []);
    void store.commitConversation(chat);
    if (message.images) deps.onUserImages?.(chat.id, message.id, message.images, message.shot === true);
    if (!given) store.openChat(chat.id);
    store.showError(null);
    queueReply(chat, message.id, {
      ...(options.web ? { web: true } : {}),
      ...(options.plan ? { plan: true } : {}),
      ...(options.doc ? { doc: true } : {}),
      ...(options.scope ? { scope: options.scope } : {}),
    });
    return { accepted: true, chatId: chat.id };
  }

  /** A keep-warm ping into an idle chat: a marked question and a reply that skips the reply pipeline. */
  function sendCachePing(chatId: string): boolean {
    const chat = chatOf(chatId);
    if (!chat || generationsOf(chatId).length) return false;
    const question: Message = { id: newId(), role: 'user', content: PING_TEXT, ping: true };
    const next = { ...chat, messages: [...chat.messages, question] };
    void store.commitConversation(next);
    queueReply(chatOf(chatId) ?? next, question.id, { ping: true });
    return true;
  }

  // New replies to questions already asked

  /** The key and lock checks before a new reply; false (with the reason shown) when it may not start. */
  function mayStartReply(): boolean {
    if (!mayCallModel(store)) return false;
    store.showError(null);
    return true;
  }

  /** Commits the turn's chat and queues its reply; the selected chat must be idle. */
  /** Plans and queues a new reply; `accepted` runs once the reply is sure to be queued (a refused Redo is no complaint). */
  function runTurn(chatId: string, plan: (chat: Conversation) => QueuedTurn | { error: string } | undefined, accepted?: (turn: QueuedTurn) => void): boolean {
    const chat = chatOf(chatId);
    if (!chat || generationsOf(chatId).length || deps.teamBusy?.()) return false;
    const turn = plan(chat);
    if (!turn) return false;
    if ('error' in turn) {
      store.showError(turn.error);
      return false;
    }
    if (!mayStartReply()) return false;
    accepted?.(turn);
    void store.commitConversation(turn.chat);
    queueReply(chatOf(chatId) ?? turn.chat, turn.anchorId, {
      ...(turn.redoNote ? { redoNote: turn.redoNote } : {}),
      ...(turn.tempOverride !== undefined ? { tempOverride: turn.tempOverride } : {}),
    });
    return true;
  }

  return {
    sendFromComposer,
    sendUserMessage,
    sendCachePing,
    redoLast: (chatId: string, sharper: boolean) =>
      runTurn(
        chatId,
        (c) => redoTurn(c, sharper, store.state.settings.temperature),
        (turn) => deps.recordRedoFeedback?.(chatId, turn.anchorId, sharper ? 'sharper' : 'redo'),
      ),
    continueStory: (chatId: string) => runTurn(chatId, continueTurn),
    resend: (chatId: string, messageId: string) => runTurn(chatId, (c) => resendTurn(c, messageId)),
    /** Save & Resend: refused while a reply is running in that chat. */
    saveAndResend: (chatId: string, messageId: string, text: string) => runTurn(chatId, (c) => editedTurn(c, messageId, text)),
    saveEdit(chatId: string, messageId: string, text: string): void {
      const chat = chatOf(chatId);
      if (chat) void store.commitConversation({ ...chat, messages: chat.messages.map((m) => (m.id === messageId ? { ...m, content: text } : m)) });
    },
    switchBranch(chatId: string, messageId: string, n: number): void {
      const chat = chatOf(chatId);
      const index = chat ? chat.messages.findIndex((m) => m.id === messageId) : -1;
      if (!chat || index < 0 || generationsOf(chatId).length) return;
      const next = switchToBranch(chat, index, n);
      if (next !== chat) void store.commitConversation(next);
    },
    /** The held sends: the context warning and the image choice. */
    held: dispatch,
  };
}
