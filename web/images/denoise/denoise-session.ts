// One open Denoise page: the loaded source, the clean (key, confirmation,
// edit call, colour match, automatic copy) and what the page shows.

import { errorText } from '../../common/format';
import type { ImageResult } from '../../providers/image-calls';
import { isNeutralTrim, type Trim } from '../colour-rules';
import { DENOISE_MODELS, DENOISE_STRONGER, cleanFileName, confirmText, fileStem, isOpenRouterDenoise, missingKeyText, type DenoiseModel } from './denoise-rules';
import { createPatchStore } from '../../common/patch-store';

export interface DenoiseState {
  model: DenoiseModel;
  resolution: string;
  instruction: string;
  source?: { dataUrl: string; base64: string; name: string };
  raw?: string;
  matched?: string;
  keepColour: boolean;
  trim: Trim;
  cleanedAt?: number;
  busy: boolean;
  error: string;
  billed?: number;
  savedPath?: string;
  /** Shown when the colour match failed, so the user knows the model's own colours are on screen. */
  matchNote: string;
  preview: boolean;
}

export interface DenoiseDeps {
  keys(): { venice: string; openrouter: string };
  confirm(text: string): boolean;
  veniceEdit(o: { apiKey: string; model: string; image: string; prompt: string; resolution?: string; safeMode: boolean }): Promise<ImageResult>;
  openRouterEdit(o: { apiKey: string; model: string; prompt: string; images: string[] }): Promise<ImageResult>;
  match(source: string, result: string): Promise<string>;
  save(name: string, base64: string): Promise<string>;
  now(): number;
}

export const MATCH_FAILED_NOTE = 'The colour match failed — the model’s own colours are shown.';

export function initialDenoise(): DenoiseState {
  return { model: DENOISE_MODELS[0], resolution: '1K', instruction: DENOISE_STRONGER, keepColour: true, trim: [1, 1, 1], busy: false, error: '', matchNote: '', preview: false };
}

/** The image the page keeps and shows before the trim: the match when wanted and made, else the model's own. */
export const baseResult = (s: DenoiseState) => (s.keepColour && s.matched ? s.matched : s.raw);

export const needsTrim = (s: DenoiseState) => !isNeutralTrim(s.trim);

export function createDenoiseSession(deps: DenoiseDeps) {
  const store = createPatchStore<DenoiseState>(initialDenoise());
  const { set } = store;

  function load(fileName: string, dataUrl: string): void {
    set({
      source: { dataUrl, base64: dataUrl.slice(dataUrl.indexOf(',') + 1), name: fileStem(fileName) },
      raw: undefined, matched: undefined, error: '', billed: undefined, preview: false, matchNote: '', cleanedAt: undefined,
    });
  }

  async function clean(): Promise<void> {
    const { source, model, resolution, instruction } = store.state;
    if (!source || store.state.busy) return;
    const keys = deps.keys();
    const openRouter = isOpenRouterDenoise(model);
    const key = (openRouter ? keys.openrouter : keys.venice).trim();
    if (!key) return set({ error: missingKeyText(model) });
    if (!deps.confirm(confirmText(model, resolution))) return;
    set({ busy: true, error: '', raw: undefined, matched: undefined, billed: undefined, savedPath: undefined, matchNote: '' });
    try {
      const result = openRouter
        ? await deps.openRouterEdit({ apiKey: key, model: model.id, prompt: instruction, images: [source.dataUrl] })
        : await deps.veniceEdit({ apiKey: key, model: model.id, image: source.base64, prompt: instruction, safeMode: false, ...(model.resolution ? { resolution } : {}) });
      const raw = `data:image/png;base64,${result.image}`;
      const cleanedAt = deps.now();
      let matched: string | undefined;
      try {
        matched = await deps.match(source.dataUrl, raw);
      } catch {
        matched = undefined;
      }
      set({ raw, matched, cleanedAt, ...(matched ? {} : { keepColour: false, matchNote: MATCH_FAILED_NOTE }), ...(!openRouter && result.costUsd !== undefined ? { billed: result.costUsd } : {}) });
      const kept = baseResult(store.state)!;
      try {
        set({ savedPath: await deps.save(cleanFileName(source.name, cleanedAt), kept.slice(kept.indexOf(',') + 1)) });
      } catch (e) {
        set({ error: `The cleaned image could not be saved: ${errorText(e)}` });
      }
    } catch (e) {
      set({ error: errorText(e) });
    } finally {
      set({ busy: false });
    }
  }

  return Object.assign(store, {
    load,
    clean,
  });
}

export type DenoiseSession = ReturnType<typeof createDenoiseSession>;
