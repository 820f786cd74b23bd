// One dictation button's recorder: the microphone stream (kept while live and
// released 10 s after a recording), the recording, and its transcription with
// the fast model first and the configured one as fall-back.

export type DictationState = 'idle' | 'recording' | 'working';

export interface RecorderLike {
  ondataavailable: ((e: { data: Blob }) => void) | null;
  onstop: (() => void) | null;
  start(): void;
  stop(): void;
  requestData(): void;
}

export interface DictationDeps {
  openMicrophone(): Promise<MediaStream>;
  createRecorder(stream: MediaStream, mimeType: string | undefined): RecorderLike;
  isTypeSupported(type: string): boolean;
  /** With a model to try first; without one, the configured model. */
  transcribe(recording: Blob, model?: string): Promise<{ text: string }>;
  onChange(state: DictationState, error: string): void;
  onText(text: string): void;
  log(line: string): void;
}

export const FAST_STT_MODEL = 'stt-xai-v1';
export const MIN_RECORDING_BYTES = 1024;
export const STREAM_RELEASE_MS = 10_000;
const RECORDING_TYPES = ['audio/webm;codecs=opus', 'audio/ogg;codecs=opus', 'audio/webm', 'audio/mp4'];

export function microphoneErrorText(e: unknown): string {
  const text = e instanceof Error ? `${e.name}: ${e.message}` : String(e);
  if (/denied|notallowed/i.test(text)) return 'Microphone blocked — allow it for this app, then try again.';
  return e instanceof Error ? e.message || e.name : text;
}

export function createDictationSession(deps: DictationDeps) {
  let state: DictationState = 'idle';
  let error = '';
  let stream: MediaStream | undefined;
  let recorder: RecorderLike | undefined;
  let releaseTimer: ReturnType<typeof setTimeout> | undefined;
  let disposed = false;

  const set = (next: DictationState, err = error) => {
    state = next;
    error = err;
    if (!disposed) deps.onChange(state, error);
  };
  const release = () => {
    clearTimeout(releaseTimer);
    releaseTimer = undefined;
    stream?.getTracks().forEach((t) => t.stop());
    stream = undefined;
  };
  const live = (s: MediaStream | undefined) => !!s && s.getTracks().some((t) => t.readyState === 'live');

  async function finish(chunks: Blob[]) {
    clearTimeout(releaseTimer);
    releaseTimer = setTimeout(release, STREAM_RELEASE_MS);
    const recording = new Blob(chunks, { type: chunks[0]?.type || 'audio/webm' });
    if (recording.size < MIN_RECORDING_BYTES) return set('idle'); // a mis-click
    set('working');
    try {
      let result: { text: string };
      try {
        result = await deps.transcribe(recording, FAST_STT_MODEL);
      } catch {
        deps.log('dictation: fast STT model unavailable, falling back');
        result = await deps.transcribe(recording);
      }
      const text = result.text.trim();
      if (text && !disposed) deps.onText(text);
      set('idle');
    } catch (e) {
      set('idle', e instanceof Error ? e.message : String(e));
    }
  }

  function dispose() {
    disposed = true;
    if (recorder) {
      recorder.onstop = null;
      recorder.stop();
      recorder = undefined;
    }
    release();
  }

  return {
    get state() {
      return state;
    },
    async start() {
      if (state !== 'idle' || disposed) return;
      set('recording', '');
      try {
        clearTimeout(releaseTimer);
        if (!live(stream)) stream = await deps.openMicrophone();
        const mimeType = RECORDING_TYPES.find((t) => deps.isTypeSupported(t));
        const chunks: Blob[] = [];
        const r = deps.createRecorder(stream!, mimeType);
        r.ondataavailable = (e) => {
          if (e.data.size > 0) chunks.push(e.data);
        };
        r.onstop = () => void finish(chunks);
        r.start();
        recorder = r;
        if (disposed) dispose(); // the button went away while the microphone was opening
      } catch (e) {
        release();
        set('idle', microphoneErrorText(e));
      }
    },
    stop() {
      if (state !== 'recording' || !recorder) return;
      const r = recorder;
      recorder = undefined;
      r.requestData();
      r.stop();
    },
    dispose,
  };
}

export type DictationSession = ReturnType<typeof createDictationSession>;

/** The platform's microphone and recorder. */
export function browserDictationDeps(): Pick<DictationDeps, 'openMicrophone' | 'createRecorder' | 'isTypeSupported'> {
  return {
    openMicrophone: () =>
      navigator.mediaDevices.getUserMedia({ audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true } }),
    createRecorder: (stream, mimeType) =>
      new MediaRecorder(stream, { ...(mimeType ? { mimeType } : {}), audioBitsPerSecond: 24_000 }) as unknown as RecorderLike,
    isTypeSupported: (t) => typeof MediaRecorder !== 'undefined' && MediaRecorder.isTypeSupported(t),
  };
}
