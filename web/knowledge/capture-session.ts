// The capture form's source and its distillation, kept per window: a run is a
// paid call, so it goes on while the user reads another document or another
// view, and the pasted source stays until it is distilled or cleared.

import { errorText } from '../common/format';
import { isAbortError } from '../providers/provider-errors';
import type { Settings } from '../storage/settings';
import type { DistilStage, createKnowledgeCalls } from './distill';
import { cleanTranscript, sourceOf, type KnowledgeDoc } from './knowledge-rules';
import { createPatchStore } from '../common/patch-store';

export interface CaptureDraft {
  title: string;
  author: string;
  url: string;
  content: string;
}

export interface CaptureState extends CaptureDraft {
  running: boolean;
  stage: DistilStage | '';
  /** The end of the distillation as it streams. */
  streamed: string;
  error: string;
}

const PREVIEW_CHARS = 2_000;
const EMPTY_DRAFT: CaptureDraft = { title: '', author: '', url: '', content: '' };

export function createCaptureSession(calls: ReturnType<typeof createKnowledgeCalls>) {
  const store = createPatchStore<CaptureState>({ ...EMPTY_DRAFT, running: false, stage: '', streamed: '', error: '' });
  const { set } = store;
  let controller: AbortController | undefined;

  /** Distils the source and saves the document; the saved one, or nothing when it failed or was stopped. */
  async function distil(settings: Settings, save: (doc: KnowledgeDoc) => Promise<KnowledgeDoc>): Promise<KnowledgeDoc | undefined> {
    const text = cleanTranscript(store.state.content).text;
    if (store.state.running || !text) return undefined;
    const run = new AbortController();
    controller = run;
    set({ running: true, error: '', streamed: '' });
    try {
      const doc = await calls.distillSource(settings, text, sourceOf(store.state.title, store.state.url, store.state.author), run.signal, (stage) => set({ stage }), (d) => set({ streamed: (store.state.streamed + d).slice(-PREVIEW_CHARS) }));
      const saved = await save(doc);
      set(EMPTY_DRAFT);
      return saved;
    } catch (e) {
      if (!isAbortError(e)) set({ error: errorText(e) });
      return undefined;
    } finally {
      controller = undefined;
      set({ running: false, stage: '' });
    }
  }

  return Object.assign(store, {
    edit: (patch: Partial<CaptureDraft>) => set(patch),
    clear: () => set(EMPTY_DRAFT),
    distil,
    stop: () => controller?.abort(),
  });
}

export type CaptureSession = ReturnType<typeof createCaptureSession>;
