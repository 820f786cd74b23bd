// The composer's sends after the guards: the context warning, the scope
// question, documents as attachment text, and images raw or through the image
// choice. A held send (the context warning, the scope question, the image
// choice) carries the chat it was made in and
// its own copy of the draft; whatever it does not send goes back into the
// composer.

import type { FrameStore } from '../../store/frame-store';
import type { Settings } from '../../storage/settings';
import { effectiveModel } from '../../store/top-bar';
import type { Conversation } from '../../storage/records';
import type { Scope } from '../sizing/request-sizer';
import type { SendOptions, SendResult } from './road-context';
import { formatAttachedFiles } from '../attachments/attachment-rules';
import { stitchImages } from '../attachments/image-files';
import type { ComposerDraft, ComposerState } from '../composer/composer-state';
import { contextFill } from '../composer/stats-rules';
import { chatDocumentSplit } from './reference-documents';
import { resolveUsableModel } from '../../models/usable-model';
import { modelLabel } from '../../models/catalogue';
import {
  DESCRIBED_TEXT,
  DESCRIBE_FAILED_TEXT,
  STITCHED_TEXT,
  STITCH_FAILED_TEXT,
  describedMeta,
  describedNote,
  describeProgress,
  describingText,
  imageRoute,
  noVisionText,
  preselectedVision,
  stitchedMeta,
  stitchedNote,
  stitchingText,
  visionOptions,
  type ImageRoute,
} from './image-choice';

export interface TurnDraft extends ComposerDraft {
  web?: boolean;
  plan?: boolean;
  doc?: boolean;
  /** The answer's size the user accepted for this message. */
  scope?: Scope;
}

/** The scope step: takes the send when scoping is armed (or its question is open) and later sends it with `send`. */
export interface Scoping {
  take(chatId: string | undefined, draft: TurnDraft, send: (chatId: string | undefined, draft: TurnDraft) => SendResult): boolean;
}

export type HeldSend =
  | { kind: 'context'; chatId: string | undefined; draft: TurnDraft; pct: number }
  | {
      kind: 'images';
      chatId: string | undefined;
      draft: TurnDraft;
      route: Extract<ImageRoute, { kind: 'choice' }>;
      /** The vision models that can describe the images, and the one chosen in the selector. */
      options: string[];
      vision: string | undefined;
    };

/** A vision model's description of the images, in order; `onProgress` counts the images described. */
export type DistillImages = (settings: Settings, model: string, images: string[], signal?: AbortSignal, onProgress?: (done: number, total: number) => void) => Promise<string>;

export interface SendDispatchDeps {
  store: FrameStore;
  composer: ComposerState;
  sendUserMessage(text: string, options: SendOptions, chatId?: string): SendResult;
  busyText: string;
  scoping?: Scoping;
  /** Without it the image choice offers no description. */
  distillImages?: DistillImages;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

const blankChat = (): Conversation => ({ id: '', title: '', mode: 'single', messages: [], createdAt: 0, updatedAt: 0 });

export function createSendDispatch({ store, composer, sendUserMessage, busyText, scoping, distillImages }: SendDispatchDeps) {
  let held: HeldSend | undefined;
  const listeners = new Set<() => void>();
  const hold = (next: HeldSend | undefined) => {
    held = next;
    listeners.forEach((l) => l());
  };
  const chatOf = (id: string | undefined) => store.state.conversations.find((c) => c.id === id);

  /** The fill of the next request with the draft appended, when the model's window is known. */
  function contextPct(chat: Conversation | undefined, draft: TurnDraft): number | undefined {
    const settings = store.state.settings;
    const window = store.state.liveModels.find((m) => m.id === resolveUsableModel(settings, chat?.model))?.contextTokens;
    const next = chat ?? blankChat();
    return contextFill(next, settings, chatDocumentSplit(store.state, next, settings), draft.text + formatAttachedFiles(draft.docs), window)?.pct;
  }

  const documentOptions = (draft: TurnDraft): SendOptions => ({
    ...(draft.docs.length ? { attachmentsText: formatAttachedFiles(draft.docs), files: draft.docs.map((d) => ({ name: d.name })) } : {}),
    ...(draft.web ? { web: true } : {}),
    ...(draft.plan ? { plan: true } : {}),
    ...(draft.doc ? { doc: true } : {}),
    ...(draft.scope ? { scope: draft.scope } : {}),
  });

  function refused(): SendResult {
    store.showError(busyText);
    store.logEvent('send_blocked', 'single mode is mid-reply');
    return { accepted: false };
  }

  /** Documents, then images raw or held for the choice. */
  function dispatch(chatId: string | undefined, draft: TurnDraft): SendResult {
    const options = documentOptions(draft);
    if (!draft.images.length) return sendUserMessage(draft.text, options, chatId) ;
    const settings = store.state.settings;
    const model = effectiveModel(chatOf(chatId), settings, undefined);
    const route = imageRoute(model, store.state.liveModels, draft.images.length);
    if (route.kind === 'raw') return sendUserMessage(draft.text, { ...options, rawImages: [...draft.images] }, chatId);
    const visions = distillImages ? visionOptions(settings, store.state.liveModels) : [];
    if (!route.canStitch && !visions.length) {
      store.showError(noVisionText(route.label));
      return { accepted: false };
    }
    hold({ kind: 'images', chatId, draft, route, options: visions, vision: preselectedVision(visions, model) });
    return { accepted: false, held: 'images' };
  }

  /** A held copy into the chat it was made in; the composer resets only when it went out. */
  function sendHeld(chatId: string | undefined, draft: TurnDraft): SendResult {
    const chat = chatOf(chatId);
    if (chat && chat.mode !== 'dual' && (store.state.generations[chat.id] ?? []).length) return refused();
    const result = dispatch(chatId, draft);
    if (result.accepted || result.held === 'images') composer.reset(chatId, draft.text);
    return result;
  }

  return {
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    current: () => held,

    /** After the guards: the context warning holds the send; otherwise it goes on. */
    fromComposer(chatId: string | undefined, draft: TurnDraft): SendResult {
      const settings = store.state.settings;
      const pct = settings.contextWarnEnabled ? contextPct(chatOf(chatId), draft) : undefined;
      if (pct !== undefined && pct >= settings.contextWarnPct) {
        store.logEvent('send_blocked', `context is at ${pct}% — waiting for you to confirm or compact`);
        hold({ kind: 'context', chatId, draft, pct });
        return { accepted: false, held: 'context' };
      }
      if (scoping?.take(chatId, draft, sendHeld)) return { accepted: false, held: 'scope' };
      return dispatch(chatId, draft);
    },

    /** "Send anyway": the held copy into the chat it was made in, skipping the scope step. */
    sendAnyway(): void {
      if (held?.kind !== 'context') return;
      const { chatId, draft } = held;
      hold(undefined);
      sendHeld(chatId, draft);
    },

    /** "Cancel" or "Compact first" on the context warning: the draft is still in the composer. */
    dropContext(): void {
      if (held?.kind === 'context') hold(undefined);
    },

    /** "Stitch into 1 & send": one grid image; on failure the choice opens again, on refusal the draft goes back. */
    async stitch(): Promise<void> {
      if (held?.kind !== 'images') return;
      const question = held;
      const { chatId, draft, route } = question;
      hold(undefined);
      composer.setPreparing(stitchingText(draft.images.length));
      let grid: string;
      try {
        grid = await stitchImages(draft.images);
      } catch (e) {
        store.showError(errorText(e) || STITCH_FAILED_TEXT);
        hold(question);
        return;
      } finally {
        composer.setPreparing(undefined);
      }
      const options = documentOptions(draft);
      const result = sendUserMessage(draft.text || STITCHED_TEXT, {
        ...options,
        rawImages: [grid],
        displayImages: [...draft.images],
        attachmentsText: stitchedNote(draft.images.length) + (options.attachmentsText ?? ''),
        meta: stitchedMeta(draft.images.length, route.label, route.cap),
      }, chatId);
      if (!result.accepted) {
        refused();
        composer.putBack(chatId, draft);
      }
    },

    /** The vision model picked in the choice's selector. */
    chooseVision(model: string): void {
      if (held?.kind === 'images' && held.options.includes(model)) hold({ ...held, vision: model });
    },

    /** "Describe & send": the images as the chosen vision model's text; on failure the choice opens again, on refusal the draft goes back. */
    async describe(): Promise<void> {
      if (held?.kind !== 'images' || !distillImages) return;
      const question = held;
      const { chatId, draft, route, vision } = question;
      if (!vision) return;
      const n = draft.images.length;
      const label = modelLabel(vision);
      hold(undefined);
      composer.setPreparing(describingText(n, label));
      let description: string;
      try {
        description = await distillImages(store.state.settings, vision, [...draft.images], undefined, (done) => composer.setPreparing(describeProgress(done, n)));
      } catch (e) {
        store.showError(errorText(e) || DESCRIBE_FAILED_TEXT);
        hold(question);
        return;
      } finally {
        composer.setPreparing(undefined);
      }
      const options = documentOptions(draft);
      const result = sendUserMessage(draft.text || DESCRIBED_TEXT, {
        ...options,
        displayImages: [...draft.images],
        attachmentsText: describedNote(n, label, description) + (options.attachmentsText ?? ''),
        meta: describedMeta(n, label, route.label),
      }, chatId);
      if (!result.accepted) {
        refused();
        composer.putBack(chatId, draft);
      }
    },

    /** "Cancel" on the image choice: images and documents back as pending, the text back into an empty box. */
    cancelImages(): void {
      if (held?.kind !== 'images') return;
      const { chatId, draft } = held;
      hold(undefined);
      composer.putBack(chatId, draft);
    },
  };
}

export type SendDispatch = ReturnType<typeof createSendDispatch>;
