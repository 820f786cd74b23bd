// The one model call every feature uses: picks the provider and key, the
// OpenRouter host pin, calls the matching client, and charges an estimate of
// the call's cost to the saved key that served it.

import { catalogHostOf, modelLabel, modelVendor, providerOfModel, type LiveModel } from '../models/catalogue';
import type { ChatMessage, ChatStreamRequest, HostPreference } from './chat-request';
import { chatOpenRouter, openRouterToolTurn } from './openrouter-client';
import type { StreamStats } from './stream-reader';
import type { ToolTurnResult } from './tool-turn';
import { estimateCostUsd, type UsageEstimate } from './usage-cost';
import { KEY_FIELD_OF, isProviderEnabled, providerKey, type ProviderAccess, type ProviderKeyField } from '../models/usable-model';
import { veniceStreamChat, veniceToolTurn } from './venice-client';

/** The settings fields the dispatcher reads. */
export interface DispatchSettings extends ProviderAccess {
  orProviderSort?: HostPreference | string;
  orProviderPins?: Record<string, string>;
  orProviderPinsSoft?: Record<string, boolean>;
}

export interface HostPin {
  host: string;
  soft: boolean;
}

/**
 * The host a request goes to: the catalogue's fixed host, then a pin the request
 * brings itself (a run that promised to fail rather than reroute: hard unless it
 * asks for soft, under every sort), then the vendor under "default", then the
 * settings' pin for the model.
 */
export function resolveHostPin(settings: DispatchSettings, modelId: string, own?: { host?: string; soft?: boolean }): HostPin | undefined {
  const fixed = catalogHostOf(modelId);
  if (fixed) return { host: fixed, soft: false };
  // A blank pin in the request is no pin of its own.
  const ownHost = own?.host?.trim();
  if (ownHost) return { host: ownHost, soft: own?.soft === true };
  if (settings.orProviderSort === 'default') {
    const vendor = modelVendor(modelId);
    return vendor ? { host: vendor, soft: true } : undefined;
  }
  const host = settings.orProviderPins?.[modelId];
  return host ? { host, soft: own?.soft ?? settings.orProviderPinsSoft?.[modelId] === true } : undefined;
}

export function withoutKey<V>(map: Record<string, V> | undefined, key: string): Record<string, V> {
  const copy = { ...(map ?? {}) };
  delete copy[key];
  return copy;
}

type Route =
  | { provider: 'venice'; apiKey: string }
  | { provider: 'openrouter' | 'routeway'; apiKey: string };

/** The provider of a model with its key, or the text saying what is missing. */
function routeOf(settings: DispatchSettings, model: string): Route {
  const provider = providerOfModel(model);
  const usable = isProviderEnabled(settings, provider) && providerKey(settings, provider) !== '';
  if (!usable) {
    if (provider === 'venice') throw new Error('Venice is disabled or has no API key — enable it in Settings.');
    throw new Error(`${modelLabel(model)} needs ${provider === 'openrouter' ? 'an OpenRouter' : 'a Routeway'} API key — add one in Settings.`);
  }
  return { provider, apiKey: settings[KEY_FIELD_OF[provider]] as string };
}

export function routeChatStream(settings: DispatchSettings, request: ChatStreamRequest): Promise<string> {
  let route: Route;
  try {
    route = routeOf(settings, request.model);
  } catch (e) {
    return Promise.reject(e);
  }
  if (route.provider === 'venice') return veniceStreamChat({ ...request, apiKey: route.apiKey });
  if (route.provider === 'routeway') return chatOpenRouter({ ...request, apiKey: route.apiKey });
  const ownPin = request.orProviderPin?.trim();
  const pin = resolveHostPin(settings, request.model, { host: request.orProviderPin, soft: request.orProviderPinSoft });
  return chatOpenRouter({
    ...request,
    apiKey: route.apiKey,
    // The request's own pin is a pin under every sort: "default" would swap in the vendor.
    orProviderSort: ownPin ? 'custom' : settings.orProviderSort,
    orProviderPin: pin?.host,
    orProviderPinSoft: pin?.soft ?? false,
  });
}

export function routeToolTurn(settings: DispatchSettings, request: ChatStreamRequest): Promise<ToolTurnResult> {
  let route: Route;
  try {
    route = routeOf(settings, request.model);
  } catch (e) {
    return Promise.reject(e);
  }
  return route.provider === 'venice'
    ? veniceToolTurn({ ...request, apiKey: route.apiKey })
    : openRouterToolTurn({ ...request, apiKey: route.apiKey });
}

/** ⌈characters ÷ 4⌉ of a value's JSON. */
export function estimateJsonTokens(value: unknown): number {
  return Math.ceil((JSON.stringify(value) ?? '').length / 4);
}

/** The estimate of a streamed request's messages, with attached pictures sent as data URLs left out: they are not text the model reads. */
export function estimateMessageTokens(messages: readonly ChatMessage[]): number {
  return estimateJsonTokens(messages.map((m) => (m.images ? { ...m, images: m.images.map((url) => (url.startsWith('data:') ? '' : url)) } : m)));
}

export interface ModelCallDeps<S extends DispatchSettings> {
  /** Books one charge on the saved key serving the settings' active key of that field. */
  recordProviderCharge(settings: S, field: ProviderKeyField, chargeId: string, usd: number): Promise<void>;
  liveModels(veniceKey: string | undefined): Promise<LiveModel[]>;
  /** Raised when a charge could not be estimated or booked. */
  onChargeFailed?(error: unknown): void;
  newChargeId?(): string;
}

export const KEY_USAGE_ERROR_EVENT = 'lumaro-key-usage-error';

export function dispatchKeyUsageError(): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(KEY_USAGE_ERROR_EVENT));
}

export function createModelCalls<S extends DispatchSettings>(deps: ModelCallDeps<S>) {
  const chargeFailed = deps.onChargeFailed ?? dispatchKeyUsageError;
  const newChargeId = deps.newChargeId ?? (() => crypto.randomUUID());

  async function chargeUsage(settings: S, modelId: string, chargeId: string, usage: UsageEstimate): Promise<void> {
    const field = KEY_FIELD_OF[providerOfModel(modelId)];
    const live = (await deps.liveModels(settings.apiKey)).find((m) => m.id === modelId);
    const usd = estimateCostUsd(usage, live);
    if (usd === undefined) throw new Error('Usage estimate unavailable: token counts or model prices missing.');
    await deps.recordProviderCharge(settings, field, chargeId, usd);
  }

  /** Charges in the background; a failed charge is flagged and never changes the call's outcome. */
  function charge(settings: S, modelId: string, chargeId: string, usage: UsageEstimate): Promise<void> {
    return chargeUsage(settings, modelId, chargeId, usage).catch((e: unknown) => chargeFailed(e));
  }

  async function streamChatCompletion(settings: S, request: ChatStreamRequest): Promise<string> {
    const chargeId = newChargeId();
    const snapshot = { ...settings };
    let streamed = '';
    let stats: StreamStats | undefined;
    let succeeded = false;
    try {
      const reply = await routeChatStream(settings, {
        ...request,
        onDelta: (piece) => {
          streamed += piece;
          request.onDelta?.(piece);
        },
        onStats: (s) => {
          stats = s;
          request.onStats?.(s);
        },
      });
      if (!streamed) streamed = reply;
      succeeded = true;
      return reply;
    } finally {
      if (succeeded || streamed || stats?.completionTokens !== undefined) {
        void charge(snapshot, request.model, chargeId, {
          ...stats,
          promptTokens: stats?.promptTokens ?? estimateMessageTokens(request.messages),
          completionTokens: stats?.completionTokens ?? Math.ceil(streamed.length / 4),
        });
      }
    }
  }

  async function completeToolTurn(settings: S, request: ChatStreamRequest): Promise<ToolTurnResult> {
    const snapshot = { ...settings };
    const result = await routeToolTurn(settings, request);
    void charge(snapshot, request.model, newChargeId(), {
      promptTokens: estimateJsonTokens([request.messages, request.tools]),
      completionTokens: estimateJsonTokens(result),
    });
    return result;
  }

  return { streamChatCompletion, completeToolTurn, chargeUsage };
}
