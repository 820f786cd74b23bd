import { act, cleanup, createEvent, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import DictationButton from './DictationButton';
import { createDictationSession, type DictationDeps, type RecorderLike } from './dictation-session';
import HotkeyField from './HotkeyField';
import { useFakeProviders } from '../providers/test-fakes';

class FakeRecorder implements RecorderLike {
  static bytes = 4096;
  static last: FakeRecorder | undefined;
  ondataavailable: ((e: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  running = false;
  constructor(public mimeType?: string) {
    FakeRecorder.last = this;
  }
  start() {
    this.running = true;
  }
  requestData() {
    this.ondataavailable?.({ data: new Blob([new Uint8Array(FakeRecorder.bytes)], { type: 'audio/webm;codecs=opus' }) });
    this.ondataavailable?.({ data: new Blob([]) });
  }
  stop() {
    this.running = false;
    queueMicrotask(() => this.onstop?.());
  }
}

function fakeStream() {
  const track = { readyState: 'live', stop: vi.fn(() => (track.readyState = 'ended')) };
  return { stream: { getTracks: () => [track] } as unknown as MediaStream, track };
}

function session(over: Partial<DictationDeps> = {}) {
  const { stream, track } = fakeStream();
  const events: string[] = [];
  const texts: string[] = [];
  const calls: (string | undefined)[] = [];
  const deps: DictationDeps = {
    openMicrophone: vi.fn(async () => stream),
    createRecorder: (_s, mime) => new FakeRecorder(mime),
    isTypeSupported: (t) => t === 'audio/webm',
    transcribe: async (_b, model) => (calls.push(model), { text: ' words ' }),
    onChange: (st, err) => events.push(err ? `${st}: ${err}` : st),
    onText: (t) => texts.push(t),
    log: (l) => events.push(`log ${l}`),
    ...over,
  };
  return { s: createDictationSession(deps), deps, events, texts, calls, track };
}

/** Lets queued promise callbacks run (the recorder's stop, the transcription). */
const settle = async () => {
  for (let i = 0; i < 50; i++) await Promise.resolve();
};

describe('dictation session', () => {
  afterEach(() => vi.useRealTimers());

  it('records with the first supported type, transcribes with the fast model, and releases the stream 10 s later', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const t = session();
    await t.s.start();
    expect(FakeRecorder.last!.mimeType).toBe('audio/webm');
    t.s.stop();
    await settle();
    expect(t.texts).toEqual(['words']);
    expect(t.calls).toEqual(['stt-xai-v1']);
    expect(t.events).toEqual(['recording', 'working', 'idle']);
    await t.s.start();
    expect(t.deps.openMicrophone).toHaveBeenCalledTimes(1); // the live stream is reused
    t.s.stop();
    await settle();
    expect(t.texts).toHaveLength(2);
    vi.advanceTimersByTime(9_999);
    expect(t.track.stop).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(t.track.stop).toHaveBeenCalled();
  });

  it('a recording under 1,024 bytes is dropped; a failing fast model falls back once to the configured one', async () => {
    FakeRecorder.bytes = 600;
    const small = session();
    await small.s.start();
    small.s.stop();
    await vi.waitFor(() => expect(small.events.at(-1)).toBe('idle'));
    expect(small.calls).toEqual([]);
    FakeRecorder.bytes = 4096;
    const fallback = session({ transcribe: async (_b, model) => { if (model) throw new Error('unknown model'); return { text: 'ok' }; } });
    await fallback.s.start();
    fallback.s.stop();
    await vi.waitFor(() => expect(fallback.texts).toEqual(['ok']));
    expect(fallback.events).toContain('log dictation: fast STT model unavailable, falling back');
  });

  it('is not recording until the microphone opens; a stop while it opens records nothing', async () => {
    const { stream } = fakeStream();
    let grant: (s: MediaStream) => void = () => undefined;
    const t = session({ openMicrophone: () => new Promise<MediaStream>((resolve) => (grant = resolve)) });
    FakeRecorder.last = undefined;
    const started = t.s.start();
    await settle();
    expect(t.events).toEqual([]);
    expect([t.s.state, t.s.active]).toEqual(['idle', true]);
    t.s.stop();
    grant(stream);
    await started;
    expect(FakeRecorder.last).toBeUndefined();
    expect([t.s.state, t.s.active, t.events]).toEqual(['idle', false, []]);
  });

  it('a microphone that goes away ends the recording with what it heard', async () => {
    const t = session();
    await t.s.start();
    expect(t.s.state).toBe('recording');
    const track = t.track as unknown as { onended: (() => void) | null };
    track.onended?.();
    await vi.waitFor(() => expect(t.texts).toEqual(['words']));
    expect(t.events).toEqual(['recording', 'working', 'idle']);
  });

  it('a refused microphone says so; other failures show their text', async () => {
    const denied = session({ openMicrophone: async () => { throw new DOMException('Permission denied', 'NotAllowedError'); } });
    await denied.s.start();
    expect(denied.events.at(-1)).toBe('idle: Microphone blocked — allow it for this app, then try again.');
    const broken = session({ transcribe: async () => { throw new Error('Transcription failed (502)'); } });
    await broken.s.start();
    broken.s.stop();
    await vi.waitFor(() => expect(broken.events.at(-1)).toBe('idle: Transcription failed (502)'));
  });
});

describe('DictationButton against the fake provider', () => {
  const { venice } = useFakeProviders('venice');
  beforeAll(() => {
    // In a browser the upload goes to the page's own deployment; here the fake stands in for it.
    (globalThis as unknown as { jsdom: { reconfigure(o: { url: string }): void } }).jsdom.reconfigure({ url: `${venice.base}/` });
    // jsdom's Blob lacks arrayBuffer(), which every browser the app runs in has.
    Blob.prototype.arrayBuffer ??= function (this: Blob) {
      return new Promise<ArrayBuffer>((resolve) => {
        const reader = new FileReader();
        reader.onload = () => resolve(reader.result as ArrayBuffer);
        reader.readAsArrayBuffer(this);
      });
    };
    const { stream } = fakeStream();
    Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: { getUserMedia: async () => stream } });
    (globalThis as unknown as { MediaRecorder: unknown }).MediaRecorder = Object.assign(FakeRecorder, { isTypeSupported: () => true });
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('a short press keeps recording after release; the next press stops and the scripted text arrives', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const texts: string[] = [];
    render(<DictationButton settings={{ apiKey: 'vk' }} hotkey="Ctrl+Shift+D" holdKey="F4" onText={(t) => texts.push(t)} />);
    const mic = screen.getByRole('button', { name: 'Dictate' });
    await act(async () => void fireEvent.pointerDown(mic));
    vi.setSystemTime(Date.now() + 200);
    fireEvent.pointerUp(window);
    expect(mic.getAttribute('aria-pressed')).toBe('true');
    await act(async () => void fireEvent.pointerDown(mic));
    await waitFor(() => expect(texts).toEqual(['hello from the fake microphone']));
    const [upload] = await venice.log('/api/transcribe');
    expect(upload.body).toMatchObject({ model: 'stt-xai-v1', provider: 'venice', filename: 'speech.webm' });
  });

  it('a quick click whose release the page handles late keeps recording: the hold is the input\'s own time', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    render(<DictationButton settings={{ apiKey: 'vk' }} onText={() => {}} />);
    const mic = screen.getByRole('button', { name: 'Dictate' });
    const stamped = (event: Event, timeStamp: number) => Object.defineProperty(event, 'timeStamp', { value: timeStamp });
    const pressed = Date.now();
    await act(async () => void fireEvent(mic, stamped(createEvent.pointerDown(mic), pressed)));
    vi.setSystemTime(pressed + 2_000);
    await act(async () => void fireEvent(window, stamped(createEvent.pointerUp(window), pressed + 80)));
    expect(mic.getAttribute('aria-pressed')).toBe('true');
  });

  it('a 500 ms press stops on release; the hold key records while held', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const texts: string[] = [];
    render(<DictationButton settings={{ apiKey: 'vk' }} hotkey="Ctrl+Shift+D" holdKey="F4" onText={(t) => texts.push(t)} />);
    const mic = screen.getByRole('button', { name: 'Dictate' });
    await act(async () => void fireEvent.pointerDown(mic));
    vi.setSystemTime(Date.now() + 500);
    await act(async () => void fireEvent.pointerUp(window));
    await waitFor(() => expect(texts).toHaveLength(1));
    await act(async () => void fireEvent.keyDown(window, { key: 'F4' }));
    expect(mic.getAttribute('aria-pressed')).toBe('true');
    await act(async () => void fireEvent.keyUp(window, { key: 'F4' }));
    await waitFor(() => expect(texts).toHaveLength(2));
    expect(mic.getAttribute('title')).toBe('Dictate — hold to talk, or click once to start and again to stop. Nothing is sent until you press Send.');
  });
});

describe('HotkeyField', () => {
  afterEach(cleanup);

  it('refuses a bare letter with the warning, keeps listening, and stores an accepted chord', () => {
    const changes: string[] = [];
    render(<HotkeyField label="Dictation — toggle on and off" value="ctrl+shift+d" onChange={(v) => changes.push(v)} />);
    const capture = screen.getByRole('button', { name: 'Ctrl+Shift+D' });
    fireEvent.click(capture);
    expect(capture.textContent).toBe('Press keys…');
    fireEvent.keyDown(window, { key: 'd' });
    expect(screen.getByRole('alert').textContent).toBe('Add Ctrl, Alt or Cmd — a shortcut without one fires while you type.');
    fireEvent.keyDown(window, { key: 'Shift', shiftKey: true });
    fireEvent.keyDown(window, { key: 'F4' });
    expect(changes).toEqual(['F4']);
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(changes).toEqual(['F4', '']);
  });
});
