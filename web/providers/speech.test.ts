// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { readTranscription, speakText, speechEndpoint, transcriptionRequest, uploadFileOf } from './speech';
import { useFakeProviders } from './test-fakes';
import { encodeWav } from './wav';

const { venice, openrouter } = useFakeProviders('venice', 'openrouter');

const wavOf = (n: number) => new Blob([encodeWav(new Float32Array(n).map((_, i) => Math.sin(i / 10)))], { type: 'audio/wav' });

describe('WAV encoding', () => {
  it('writes the 44-byte PCM header and clamps samples to 16 bits', () => {
    const bytes = encodeWav(Float32Array.of(-2, -1, 0, 0.5, 1, 3));
    const v = new DataView(bytes.buffer);
    const ascii = (at: number) => String.fromCharCode(...bytes.subarray(at, at + 4));
    expect([ascii(0), v.getUint32(4, true), ascii(8), ascii(12), v.getUint32(16, true), v.getUint16(20, true), v.getUint16(22, true)]).toEqual(['RIFF', 48, 'WAVE', 'fmt ', 16, 1, 1]);
    expect([v.getUint32(24, true), v.getUint32(28, true), v.getUint16(32, true), v.getUint16(34, true), ascii(36), v.getUint32(40, true)]).toEqual([16000, 32000, 2, 16, 'data', 12]);
    expect(Array.from({ length: 6 }, (_, i) => v.getInt16(44 + i * 2, true))).toEqual([-32768, -32768, 0, 16383, 32767, 32767]);
  });

  it('names the upload speech.wav, or by its type when it cannot be converted', async () => {
    expect((await uploadFileOf(new Blob(['x']), async () => wavOf(10))).name).toBe('speech.wav');
    const failing = async () => { throw new Error('cannot decode'); };
    const names = await Promise.all(['audio/mp4', 'audio/ogg;codecs=opus', 'audio/mpeg', 'audio/webm;codecs=opus', ''].map(async (type) => (await uploadFileOf(new Blob(['x'], { type }), failing)).name));
    expect(names).toEqual(['speech.m4a', 'speech.ogg', 'speech.mp3', 'speech.webm', 'speech.webm']);
  });
});

describe('transcription', () => {
  it('the desktop posts a multipart form straight to the provider: a valid 16 kHz mono WAV named speech.wav', async () => {
    const file = await uploadFileOf(new Blob(['compressed']), async () => wavOf(1600));
    const req = await transcriptionRequest(speechEndpoint({ apiKey: 'vk' }), file, 'stt-xai-v1', true);
    const res = await fetch(req.url, req.init);
    expect(await readTranscription(res, 'vk')).toEqual({ text: 'hello from the fake microphone', costUsd: 0.0006 });
    const [sent] = await venice.log('/api/v1/audio/transcriptions');
    expect(sent.headers.authorization).toBe('Bearer vk');
    const parts = (sent.body as { parts: { name: string; filename?: string; value?: string; wav?: Record<string, unknown> }[] }).parts;
    expect(parts.find((p) => p.name === 'file')).toMatchObject({ filename: 'speech.wav', wav: { valid: true, channels: 1, sampleRate: 16000, bitsPerSample: 16, samples: 1600 } });
    expect(parts.find((p) => p.name === 'model')!.value).toBe('stt-xai-v1');
  });

  it('a browser posts JSON with the recording in Base64 to the deployment’s forwarder; OpenRouter is used without a Venice key', async () => {
    await openrouter.configure({ transcript: 'thank you thank you thank you thank you for watching' });
    const file = await uploadFileOf(new Blob(['x']), async () => wavOf(160));
    const endpoint = speechEndpoint({ openrouterApiKey: 'ok' });
    const req = await transcriptionRequest(endpoint, file, 'openai/whisper-large-v3', false);
    expect(new URL(req.url).pathname).toBe('/api/transcribe');
    const res = await fetch(openrouter.base + new URL(req.url).pathname, req.init);
    expect(await readTranscription(res, 'ok')).toEqual({ text: 'thank you for watching' });
    const [sent] = await openrouter.log('/api/transcribe');
    const body = sent.body as { audio: string; model: string; filename: string; provider: string };
    expect([body.model, body.filename, body.provider]).toEqual(['openai/whisper-large-v3', 'speech.wav', 'openrouter']);
    expect(Buffer.from(body.audio, 'base64').subarray(0, 4).toString()).toBe('RIFF');
    await expect(readTranscription(new Response('', { status: 502 }), 'k')).rejects.toMatchObject({ status: 502, message: 'Transcription failed (502)' });
  });
});

describe('speech output', () => {
  it('posts the Venice speech body and returns a playable MP3 address', async () => {
    const url = await speakText({ apiKey: 'vk', voiceName: 'bm_george' }, '  Read me.  ');
    expect(url).toMatch(/^blob:/);
    expect((await venice.log('/api/v1/audio/speech'))[0].body).toEqual({ model: 'tts-kokoro', input: 'Read me.', voice: 'bm_george', response_format: 'mp3' });
    URL.revokeObjectURL(url);
  });

  it.each([
    [{ apiKey: 'vk' }, '   ', 'Nothing to speak.'],
    [{}, 'hi', 'No API key for speech — add one in Settings.'],
    [{ openrouterApiKey: 'ok' }, 'hi', 'Speech output needs a Venice key — OpenRouter exposes the endpoint but serves no text-to-speech models through it. Transcription works on either.'],
    [{ apiKey: 'fake-500' }, 'hi', '<html><body><h1>500 Internal Server Error</h1></body></html>'],
  ])('fails clearly: %j %j', async (settings, text, message) => {
    await expect(speakText(settings, text)).rejects.toThrow(message);
  });
});
