// The scope step of a send: armed for one message, it sizes the draft before
// it goes out and holds it as a question the user confirms, edits, sends
// unscoped or drops. The held copy keeps the chat it was made in; the draft
// stays in the composer until it is really sent.

import type { FrameStore } from '../../store/frame-store';
import type { Settings } from '../../storage/settings';
import type { Scoping, TurnDraft } from '../generation/send-dispatch';
import { confirmScope, heuristicLength, type ReplyShape, type Scope, type SizerResult } from './request-sizer';
import { countWords, type ScopeStudy } from './scope-study';

export const UNUSABLE_TEXT = "Scoping didn't come back usable — sending without a scope.";
export const scopeFailedText = (error: string) => `Scoping failed (${error}) — sending without a scope.`;

export interface ScopeQuestion {
  chatId: string | undefined;
  draft: TurnDraft;
  scope: Scope;
  ms: number;
  model: string;
}

export interface ScopeFlowState {
  armed: boolean;
  sizing: boolean;
  question?: ScopeQuestion;
}

type Send = Parameters<Scoping['take']>[2];

export interface ScopeFlowDeps {
  store: FrameStore;
  size(settings: Settings, text: string): Promise<SizerResult>;
  study: Pick<ScopeStudy, 'prepare'>;
  now?: () => number;
}

export function createScopeFlow({ store, size, study, now = Date.now }: ScopeFlowDeps) {
  let state: ScopeFlowState = { armed: false, sizing: false };
  let send: Send | undefined;
  const listeners = new Set<() => void>();
  const set = (next: Partial<ScopeFlowState>) => {
    state = { ...state, ...next };
    listeners.forEach((l) => l());
  };

  async function sizeAndAsk(chatId: string | undefined, draft: TurnDraft): Promise<void> {
    const settings = store.state.settings;
    const result = await size(settings, draft.text);
    if (result.scope) {
      set({ sizing: false, question: { chatId, draft, scope: result.scope, ms: result.ms, model: settings.model } });
      return;
    }
    set({ sizing: false });
    const sent = send?.(chatId, draft);
    // Shown after the send, which clears the banner; a refusal keeps its own text.
    if (sent?.accepted || !store.state.appError) store.showError(result.error !== undefined ? scopeFailedText(result.error) : UNUSABLE_TEXT);
  }

  /** Closes the question and hands its copy on. */
  function answer(scope: Scope | undefined): void {
    const question = state.question;
    if (!question) return;
    set({ question: undefined });
    const result = send?.(question.chatId, scope ? { ...question.draft, scope } : question.draft);
    if (scope && result?.accepted) {
      const text = question.draft.text;
      study.prepare({
        at: now(),
        chatId: result.chatId,
        model: question.model,
        askChars: text.length,
        askWords: countWords(text),
        armed: true,
        verdict: scope,
        heuristic: heuristicLength(text),
        scoperMs: question.ms,
      });
    }
  }

  const scoping: Scoping = {
    take(chatId, draft, sendHeld) {
      // An open question or a running sizer owns the draft; another Send must not send it twice.
      if (state.sizing || state.question) return true;
      if (!state.armed) return false;
      send = sendHeld;
      set({ armed: false, sizing: true });
      void sizeAndAsk(chatId, draft);
      return true;
    },
  };

  return {
    scoping,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    current: (): ScopeFlowState => state,
    /** The one-shot arm for the next message. */
    setArmed: (armed: boolean) => set({ armed }),
    /** "Confirm & send" with the user's edits, clamped again. */
    confirm(edited?: { words?: [unknown, unknown]; shape?: ReplyShape }): void {
      if (state.question) answer(confirmScope(state.question.scope, edited));
    },
    /** "Send unscoped". */
    sendUnscoped: () => answer(undefined),
    /** "Cancel": the draft is still in the composer. */
    cancel: () => set({ question: undefined }),
  };
}

export type ScopeFlow = ReturnType<typeof createScopeFlow>;
