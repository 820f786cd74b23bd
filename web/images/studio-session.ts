// One window's Image studio conversation: what it shows and the steps of
// describe → draft → examine → refine → finalize. It outlives the overlay
// being hidden and chat switches; a failed step leaves the thread as it was,
// except that a drawn draft, paid for, stays when only the director's comment fails.

import type { ChatStreamRequest } from '../providers/chat-request';
import type { ImageResult } from '../providers/image-calls';
import { errorText } from '../common/format';
import type { Settings } from '../storage/settings';
import type { ImageLibraryEntry } from './library-rules';
import {
  DIRECTOR_GREETING, EXAMINER_FAILED, directorMessage, followUpFailedText, directorMessages, examinedNote, examinerModel, isOpenRouterImageModel, missingKeyText, savedNote,
  type StudioDraft, type StudioMessage,
} from './studio-rules';
import { createPatchStore } from '../common/patch-store';

export interface StudioState {
  thread: StudioMessage[];
  drafts: number;
  model: string;
  size: number;
  input: string;
  busy: string;
  error: string;
  /** The last seed applied to the input. */
  seed: string;
  savedFlash: boolean;
}

export interface StudioDeps {
  settings(): Settings;
  contextText(): string;
  streamChatCompletion(settings: Settings, request: ChatStreamRequest): Promise<string>;
  critiqueImage(settings: Settings, model: string, image: string, brief: string): Promise<string>;
  visionModels(settings: Settings): Promise<string[]>;
  veniceGenerate(o: { apiKey: string; model: string; prompt: string; width: number; height: number }): Promise<ImageResult>;
  openRouterGenerate(o: { apiKey: string; model: string; prompt: string }): Promise<ImageResult>;
  veniceUpscale(o: { apiKey: string; image: string; scale: number }): Promise<ImageResult>;
  /** The decoded picture's natural size. */
  measure(dataUrl: string): Promise<{ w: number; h: number }>;
  save(entry: ImageLibraryEntry): Promise<void>;
  newId(): string;
  now(): number;
  later(ms: number, fn: () => void): void;
}

const SAVED_FLASH_MS = 1_800;
const pngUrl = (base64: string) => `data:image/png;base64,${base64}`;

export function initialStudio(settings: Pick<Settings, 'imageDraftModel' | 'imageDraftSize'>): StudioState {
  return {
    thread: [{ role: 'director', text: DIRECTOR_GREETING }],
    drafts: 0,
    model: settings.imageDraftModel,
    size: settings.imageDraftSize,
    input: '',
    busy: '',
    error: '',
    seed: '',
    savedFlash: false,
  };
}

export function createStudioSession(deps: StudioDeps) {
  const store = createPatchStore<StudioState>(initialStudio(deps.settings()));
  const { set } = store;

  async function askDirector(thread: StudioMessage[]): Promise<StudioMessage[]> {
    const settings = deps.settings();
    const answer = await deps.streamChatCompletion(settings, {
      model: settings.model, apiKey: '', temperature: 0.7, stripVeniceSystemPrompt: settings.stripVeniceSystemPrompt,
      messages: directorMessages(thread, deps.contextText()),
    });
    return [...thread, directorMessage(answer)];
  }

  /** Runs one step; on failure the thread and counter go back to where they were. */
  async function step(busy: string, work: () => Promise<void>): Promise<void> {
    const before = { thread: store.state.thread, drafts: store.state.drafts };
    set({ busy, error: '' });
    try {
      await work();
    } catch (e) {
      set({ ...before, error: errorText(e) });
    } finally {
      set({ busy: '' });
    }
  }

  function send(): Promise<void> {
    const text = store.state.input.trim();
    if (store.state.busy || !text) return Promise.resolve();
    const typed = store.state.input;
    return step('Thinking…', async () => {
      const thread = [...store.state.thread, { role: 'user' as const, text }];
      set({ thread, input: '' });
      try {
        set({ thread: await askDirector(thread) });
      } catch (e) {
        set({ input: typed });
        throw e;
      }
    });
  }

  /** The vision model's report; a missing model or a failed call gives the fixed text and the flow goes on. */
  async function examine(draft: StudioDraft): Promise<string> {
    const settings = deps.settings();
    try {
      const model = examinerModel(await deps.visionModels(settings));
      return model ? await deps.critiqueImage(settings, model, draft.dataUrl, draft.prompt) : EXAMINER_FAILED;
    } catch {
      return EXAMINER_FAILED;
    }
  }

  function draw(prompt: string): Promise<void> {
    if (store.state.busy) return Promise.resolve();
    const settings = deps.settings();
    const missing = missingKeyText(store.state.model, { venice: settings.apiKey ?? '', openrouter: settings.openrouterApiKey ?? '' });
    if (missing) {
      set({ error: missing });
      return Promise.resolve();
    }
    const n = store.state.drafts + 1;
    const { model, size } = store.state;
    return step(`Drawing draft ${n}…`, async () => {
      set({ drafts: n });
      const result = isOpenRouterImageModel(model)
        ? await deps.openRouterGenerate({ apiKey: settings.openrouterApiKey ?? '', model, prompt })
        : await deps.veniceGenerate({ apiKey: settings.apiKey ?? '', model, prompt, width: size, height: size });
      const dataUrl = pngUrl(result.image);
      const { w, h } = await deps.measure(dataUrl);
      const draft: StudioDraft = { dataUrl, w, h, prompt };
      const withDraft = [...store.state.thread, { role: 'director' as const, text: '', draft, draftNo: n }];
      set({ thread: withDraft, busy: `Examining draft ${n}…` });
      const report = await examine(draft);
      const noted = [...withDraft, examinedNote(n, report)];
      set({ thread: noted, busy: 'Reviewing the draft…' });
      try {
        set({ thread: await askDirector(noted) });
      } catch (e) {
        set({ error: followUpFailedText(errorText(e)) });
      }
    });
  }

  function finalize(draft: StudioDraft, scale: 1 | 2 | 4): Promise<void> {
    if (store.state.busy) return Promise.resolve();
    const settings = deps.settings();
    const model = store.state.model;
    return step(scale > 1 ? `Upscaling ${scale}×…` : 'Saving…', async () => {
      let dataUrl = draft.dataUrl;
      if (scale > 1) {
        const up = await deps.veniceUpscale({ apiKey: settings.apiKey ?? '', image: draft.dataUrl.slice(draft.dataUrl.indexOf(',') + 1), scale });
        dataUrl = pngUrl(up.image);
      }
      const { w, h } = await deps.measure(dataUrl);
      const entry: ImageLibraryEntry = { id: deps.newId(), dataUrl, prompt: draft.prompt, model, w, h, ...(scale > 1 ? { scale } : {}), at: deps.now() };
      await deps.save(entry);
      set({ savedFlash: true, thread: [...store.state.thread, savedNote(scale > 1 ? scale : undefined)] });
      deps.later(SAVED_FLASH_MS, () => set({ savedFlash: false }));
    });
  }

  function startOver(): void {
    if (store.state.busy) return;
    set({ thread: initialStudio(deps.settings()).thread, drafts: 0, input: '', error: '' });
  }

  /** A new non-empty seed, different from the last one applied, replaces the input. */
  function applySeed(seed: string): void {
    if (seed && seed !== store.state.seed) set({ seed, input: seed });
  }

  return Object.assign(store, {
    setInput: (input: string) => set({ input }),
    setModel: (model: string) => set({ model }),
    setSize: (size: number) => set({ size }),
    send,
    draw,
    finalize,
    startOver,
    applySeed,
  });
}

export type StudioSession = ReturnType<typeof createStudioSession>;
