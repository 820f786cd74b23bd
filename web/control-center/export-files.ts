// The Control Center's downloads, through the document's one download path:
// the shell saves them in the Downloads folder, a browser offers them.

import { deviceId } from '../ui/page-helpers';
import { lastPrompt, lastSend, cacheRemaining, ttlMin } from '../store/cache-figures';
import type { FrameStore } from '../store/frame-store';
import { isOpenRouterModel } from '../models/catalogue';
import { resolveHostPin } from '../providers/dispatcher';
import { windowChatOf } from '../chat/generation/window-road';
import { studyText } from '../chat/sizing/scope-study';
import { resolveUsableModel } from '../models/usable-model';
import { offerDownload } from '../storage';
import type { Conversation } from '../storage/records';
import { EXPORT_TYPE, diagnosticsText, exportFileName } from './diagnostics-export';

export const STUDY_FILE = 'scope-study.jsonl';
export const STUDY_TYPE = 'application/x-ndjson';

export const download = (name: string, type: string, text: string) => offerDownload(name, `data:${type},${encodeURIComponent(text)}`);

/** The host pin of a model reached through OpenRouter. */
export const hostPinOf = (store: FrameStore, model: string) => (isOpenRouterModel(model) ? resolveHostPin(store.state.settings, model) : undefined);

export function exportDiagnostics(store: FrameStore, chat: Conversation, now = Date.now()): void {
  const windowChat = windowChatOf(store);
  const settings = store.state.settings;
  const model = resolveUsableModel(settings, chat.model);
  const prompt = lastPrompt(chat)?.tokens;
  const ttl = ttlMin(model, prompt ?? 0, settings).minutes;
  const anchor = lastSend(chat, deviceId());
  const text = diagnosticsText({
    chat,
    settings,
    hostPin: hostPinOf(store, model)?.host,
    cache: { contextTokens: prompt, cacheAnchor: anchor, ttlMinutes: ttl, leftMs: cacheRemaining(anchor, ttl, now) },
    coldLog: windowChat?.cacheNotes.coldLog() ?? [],
    traces: windowChat?.traces.traces(chat.id) ?? [],
    lastRequest: windowChat?.road.lastRequest(chat.id),
    now,
  });
  download(exportFileName(chat), EXPORT_TYPE, text);
}

export function exportStudy(store: FrameStore): void {
  const study = windowChatOf(store)?.scopeStudy;
  if (study) download(STUDY_FILE, STUDY_TYPE, studyText(study.records()));
}
