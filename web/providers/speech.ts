// Replies read aloud (Venice text-to-speech) and recordings transcribed.

import { isNativeShell } from '../platform/bridge';
import { collapseRepeats } from './dictation-text';
import { asNumber, asObject, asText } from './json-read';
import { openRouterBase, veniceBase } from './provider-hosts';
import { bytesToBase64 } from '../common/base64';
import { bodyOr, postJson, responseError, sendRequest, type ProviderTarget } from './provider-requests';
import { hasProviderKey, providerKey, type ProviderAccess } from '../models/key-fields';
import { recordingToWav } from './wav';

export interface VoiceSettings extends ProviderAccess {
  voiceModel?: string;
  voiceName?: string;
  voiceSttModel?: string;
}

export interface SpeechEndpoint {
  provider: 'venice' | 'openrouter';
  base: string;
  key: string;
}

export const DEFAULT_STT_MODEL = 'openai/whisper-large-v3';
export const WEB_TRANSCRIBE_PATH = '/api/transcribe';

export function speechEndpoint(settings: ProviderAccess): SpeechEndpoint {
  if (hasProviderKey(settings, 'venice')) return { provider: 'venice', base: veniceBase(), key: providerKey(settings, 'venice') };
  if (hasProviderKey(settings, 'openrouter')) return { provider: 'openrouter', base: openRouterBase(), key: providerKey(settings, 'openrouter') };
  return { provider: 'venice', base: veniceBase(), key: '' };
}

const speechTarget = (url: string, key: string, providerName: string, signal?: AbortSignal): ProviderTarget => ({ url, key, providerName, withStatus: true, signal });

/** Reads text aloud; resolves with an object address of the MP3, which the caller plays and releases. */
export async function speakText(settings: VoiceSettings, text: string, signal?: AbortSignal): Promise<string> {
  const input = text.trim();
  if (!input) throw new Error('Nothing to speak.');
  const endpoint = speechEndpoint(settings);
  if (!endpoint.key) throw new Error('No API key for speech — add one in Settings.');
  if (endpoint.provider === 'openrouter') {
    throw new Error('Speech output needs a Venice key — OpenRouter exposes the endpoint but serves no text-to-speech models through it. Transcription works on either.');
  }
  const t = speechTarget(`${veniceBase()}/audio/speech`, endpoint.key, 'Venice', signal);
  const res = await postJson(t, { model: settings.voiceModel || 'tts-kokoro', input, voice: settings.voiceName || 'af_heart', response_format: 'mp3' });
  if (!res.ok) throw await responseError(t, res, bodyOr((status) => `TTS failed (${status})`));
  return URL.createObjectURL(new Blob([await res.arrayBuffer()], { type: 'audio/mpeg' }));
}

export interface UploadFile {
  blob: Blob;
  name: string;
  fmt: string;
}

function extensionOf(type: string): string {
  if (/mp4|m4a|aac/.test(type)) return 'm4a';
  if (type.includes('ogg')) return 'ogg';
  if (/mpeg|mp3/.test(type)) return 'mp3';
  return 'webm';
}

/** The recording as "speech.wav", or as it came when the platform cannot decode it. */
export async function uploadFileOf(recording: Blob, toWav: (b: Blob) => Promise<Blob> = recordingToWav): Promise<UploadFile> {
  try {
    return { blob: await toWav(recording), name: 'speech.wav', fmt: 'wav' };
  } catch {
    const fmt = extensionOf(recording.type);
    return { blob: recording, name: `speech.${fmt}`, fmt };
  }
}

/** A multipart form built by hand, so any fetch-compatible transport (the shell's included) can carry it. */
export async function multipartForm(fields: { name: string; value: string | UploadFile }[]): Promise<{ body: Uint8Array<ArrayBuffer>; contentType: string }> {
  const boundary = `----lq${crypto.randomUUID().replace(/-/g, '')}`;
  const enc = new TextEncoder();
  const parts: Uint8Array[] = [];
  for (const f of fields) {
    if (typeof f.value === 'string') {
      parts.push(enc.encode(`--${boundary}\r\nContent-Disposition: form-data; name="${f.name}"\r\n\r\n${f.value}\r\n`));
    } else {
      parts.push(enc.encode(`--${boundary}\r\nContent-Disposition: form-data; name="${f.name}"; filename="${f.value.name}"\r\nContent-Type: ${f.value.blob.type || 'application/octet-stream'}\r\n\r\n`));
      parts.push(new Uint8Array(await f.value.blob.arrayBuffer()));
      parts.push(enc.encode('\r\n'));
    }
  }
  parts.push(enc.encode(`--${boundary}--\r\n`));
  const body = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    body.set(p, at);
    at += p.length;
  }
  return { body, contentType: `multipart/form-data; boundary=${boundary}` };
}

export interface TranscriptionRequest {
  url: string;
  init: RequestInit;
  /** The desktop posts to the provider through the shell; a browser posts to the web deployment's forwarder. */
  via: 'provider' | 'web';
}

export async function transcriptionRequest(endpoint: SpeechEndpoint, file: UploadFile, model: string, native: boolean): Promise<TranscriptionRequest> {
  if (native) {
    const form = await multipartForm([{ name: 'file', value: file }, { name: 'model', value: model }]);
    return {
      url: `${endpoint.base}/audio/transcriptions`,
      init: { method: 'POST', headers: { Authorization: `Bearer ${endpoint.key}`, 'Content-Type': form.contentType }, body: form.body },
      via: 'provider',
    };
  }
  const audio = bytesToBase64(new Uint8Array(await file.blob.arrayBuffer()));
  return {
    // Resolved here rather than by fetch, so any fetch-compatible function gets an absolute address.
    url: new URL(WEB_TRANSCRIBE_PATH, globalThis.location?.href ?? 'http://localhost/').href,
    init: {
      method: 'POST',
      headers: { Authorization: `Bearer ${endpoint.key}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ audio, model, filename: file.name, provider: endpoint.provider }),
    },
    via: 'web',
  };
}

export async function transcribeAudio(
  settings: VoiceSettings,
  recording: Blob,
  signal?: AbortSignal,
  onInfo?: (info: { bytes: number; fmt: string }) => void,
  modelOverride?: string,
): Promise<{ text: string; costUsd?: number }> {
  const model = modelOverride || settings.voiceSttModel || DEFAULT_STT_MODEL;
  const file = await uploadFileOf(recording);
  onInfo?.({ bytes: file.blob.size, fmt: file.fmt });
  const endpoint = speechEndpoint(settings);
  if (!endpoint.key) throw new Error('No API key for transcription — add one in Settings.');
  const request = await transcriptionRequest(endpoint, file, model, isNativeShell());
  const { method, headers, body } = request.init;
  const res = await sendRequest(speechTarget(request.url, endpoint.key, 'Transcription', signal), {
    method,
    headers: headers as Record<string, string>,
    body: body ?? undefined,
  });
  return readTranscription(res, endpoint.key);
}

export async function readTranscription(res: Response, key: string): Promise<{ text: string; costUsd?: number }> {
  if (!res.ok) throw await responseError(speechTarget(res.url, key, 'Transcription'), res, bodyOr((status) => `Transcription failed (${status})`));
  const answer = asObject(await res.json());
  const cost = asNumber(asObject(answer?.cost)?.usd);
  const text = collapseRepeats((asText(answer?.text) ?? '').trim());
  return cost === undefined ? { text } : { text, costUsd: cost };
}
