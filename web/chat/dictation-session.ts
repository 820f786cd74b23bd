// One dictation button's recorder: the microphone stream (kept while live and
// released 10 s after a recording), the recording, and its transcription with
// the fast model first and the configured one as fall-back. The state follows
// the microphone: "recording" only once it is open and the recorder runs, so a
// microphone that cannot open (or is still being asked for) never leaves the
// button listening.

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
  // While the microphone opens: a stop meanwhile means no recording at all.
  let opening = false;
  let cancelled = false;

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
  const releaseLater = () => {
    clearTimeout(releaseTimer);
    releaseTimer = setTimeout(release, STREAM_RELEASE_MS);
  };
  const stopRecorder = () => {
    const r = recorder;
    if (!r) return;
    recorder = undefined;
    r.requestData();
    r.stop();
  };
  // A microphone that goes away (unplugged, revoked) ends the recording with what it heard.
  const watchEnd = (s: MediaStream) => {
    for (const t of s.getTracks()) {
      t.onended = () => {
        if (stream === s) stopRecorder();
      };
    }
  };

  async function open(): Promise<MediaStream> {
    if (live(stream)) return stream!;
    const s = await deps.openMicrophone();
    stream = s;
    watchEnd(s);
    return s;
  }

  async function finish(chunks: Blob[]) {
    releaseLater();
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
    /** Recording, or asking for the microphone to record: a press now stops. */
    get active() {
      return state === 'recording' || opening;
    },
    async start() {
      if (state !== 'idle' || opening || disposed) return;
      opening = true;
      cancelled = false;
      clearTimeout(releaseTimer);
      if (error) set('idle', '');
      try {
        const s = await open();
        if (disposed) return release(); // the button went away while the microphone was opening
        if (cancelled) return releaseLater();
        const chunks: Blob[] = [];
        const r = deps.createRecorder(s, RECORDING_TYPES.find((t) => deps.isTypeSupported(t)));
        r.ondataavailable = (e) => {
          if (e.data.size > 0) chunks.push(e.data);
        };
        r.onstop = () => void finish(chunks);
        r.start();
        recorder = r;
        set('recording', '');
      } catch (e) {
        release();
        if (!disposed) set('idle', microphoneErrorText(e));
      } finally {
        opening = false;
      }
    },
    stop() {
      if (opening) cancelled = true;
      else if (state === 'recording') stopRecorder();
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
