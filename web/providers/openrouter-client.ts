// OpenRouter and Routeway chat completions (one dialect): streamed replies
// with the 400 fall-backs, 429 back-off and empty-reply retry, and tool turns.

import { isNativeShell } from '../platform/bridge';
import { isRoutewayModel, modelLabel } from '../models/catalogue';
import {
  WEB_SEARCH_TOOL,
  effectiveHost,
  openRouterRequestBody,
  toolTurnBody,
  type ChatStreamRequest,
  type RequestBody,
} from './chat-request';
import { backOffRateLimits, postAttempt, readStream, withTrace, type BackedOff, type SentAttempt } from './provider-call';
import { openRouterBase, providerHosts, routewayBase } from './provider-hosts';
import { EmptyReplyError, providerErrorText } from './provider-errors';
import { failure, postJson, responseError, type ProviderTarget } from './provider-requests';
import { isRateLimited, rateLimitMessage } from './rate-limit';
import { settleReply, type StreamOutcome } from './stream-reader';
import { parseToolTurn, type ToolTurnResult } from './tool-turn';
import { createWireTrace } from './wire-trace';

interface Dialect {
  routeway: boolean;
  name: 'OpenRouter' | 'Routeway';
  base: string;
}

function dialectOf(model: string): Dialect {
  const routeway = isRoutewayModel(model);
  return { routeway, name: routeway ? 'Routeway' : 'OpenRouter', base: routeway ? routewayBase() : openRouterBase() };
}

function target(req: ChatStreamRequest, d: Dialect, headers: Record<string, string>, trace?: ProviderTarget['trace']): ProviderTarget {
  return { url: `${d.base}/chat/completions`, key: req.apiKey, providerName: d.name, withStatus: false, headers, signal: req.signal, trace };
}

/** The 400 fall-backs: drop a refused reasoning field (trying effort "low" when it disabled reasoning), then the caller's tools. */
async function sendWith400Fallbacks(t: ProviderTarget, body: RequestBody, req: ChatStreamRequest, d: Dialect, onReasoningRejected: () => void): Promise<SentAttempt> {
  let sent = await postAttempt(t, body);
  if (sent.response.status !== 400) return sent;
  const field = d.routeway ? 'reasoning_effort' : 'reasoning';
  if (field in body) {
    const disabled = d.routeway ? body.reasoning_effort === 'none' : (body.reasoning as { enabled?: boolean }).enabled === false;
    delete body[field];
    onReasoningRejected();
    if (disabled) {
      body[field] = d.routeway ? 'low' : { effort: 'low' };
      sent = await postAttempt(t, body);
      if (sent.response.status === 400) {
        delete body[field];
        sent = await postAttempt(t, body);
      }
    } else {
      sent = await postAttempt(t, body);
    }
  }
  if (sent.response.status === 400 && req.tools && req.tools.length) {
    const searchOnly = Array.isArray(body.tools) ? body.tools.filter((tool) => tool === WEB_SEARCH_TOOL) : [];
    if (searchOnly.length) body.tools = searchOnly;
    else delete body.tools;
    delete body.tool_choice;
    sent = await postAttempt(t, body);
  }
  return sent;
}

async function send(t: ProviderTarget, body: RequestBody, req: ChatStreamRequest, d: Dialect, onReasoningRejected: () => void): Promise<BackedOff> {
  if (req.noRetry) {
    const sent = await postAttempt(t, body);
    return { ...sent, retries: 0, retryAfter: sent.response.headers.get('retry-after') };
  }
  const sent = await sendWith400Fallbacks(t, body, req, d, onReasoningRejected);
  return backOffRateLimits(sent, () => postAttempt(t, body), t.signal);
}

export async function chatOpenRouter(req: ChatStreamRequest): Promise<string> {
  const d = dialectOf(req.model);
  const trace = req.onWire ? createWireTrace(d.routeway ? 'routeway' : 'openrouter', req.model) : undefined;
  return withTrace(trace, req.onWire, req.signal, async () => {
    const t = target(req, d, {
      'X-Title': 'Lumaro Quarn',
      ...(isNativeShell() ? { 'HTTP-Referer': providerHosts().webDeployment } : {}),
    }, trace);
    const body = openRouterRequestBody(req, d.routeway);
    const host = d.routeway ? undefined : effectiveHost(req);
    let reasoningParamRejected = false;
    const settle = { dialect: 'openrouter-routeway' as const, providerName: d.name, revealThinking: req.revealThinking, modelLabel: modelLabel(req.model) };

    const runOnce = async (): Promise<StreamOutcome> => {
      const sent = await send(t, body, req, d, () => (reasoningParamRejected = true));
      const { response, errorText } = sent;
      if (isRateLimited(response.status)) throw failure(t, rateLimitMessage(d.name, sent.retries, sent.retryAfter, Date.now()));
      if (!response.ok) throw failure(t, providerErrorText(response.status, errorText, host, d.name));
      const outcome = await readStream(
        t,
        response,
        { dialect: 'openrouter-routeway', revealThinking: req.revealThinking, onDelta: req.onDelta, onActivity: req.onActivity },
        'No response body from OpenRouter.',
      );
      if (reasoningParamRejected) outcome.stats.reasoningParamRejected = true;
      return outcome;
    };
    const deliver = (outcome: StreamOutcome) => {
      req.onStats?.(outcome.stats);
      if (outcome.citations.length) req.onCitations?.(outcome.citations);
      if (outcome.toolCalls.length) req.onToolCalls?.(outcome.toolCalls);
    };

    let outcome = await runOnce();
    try {
      const reply = settleReply(outcome, settle);
      deliver(outcome);
      return reply;
    } catch (e) {
      if (!(e instanceof EmptyReplyError) || req.noRetry || req.signal?.aborted) {
        deliver(outcome);
        throw e;
      }
    }
    // One more try on the same trace: empty streams are usually a routing hiccup.
    outcome = await runOnce();
    deliver(outcome);
    try {
      return settleReply(outcome, settle);
    } catch (e) {
      if (e instanceof EmptyReplyError) {
        throw new EmptyReplyError(`${d.name} sent an empty reply twice in a row. No usable text or tool call was received. The cause is unknown; you can try sending again.`);
      }
      throw e;
    }
  });
}

export async function openRouterToolTurn(req: ChatStreamRequest): Promise<ToolTurnResult> {
  const d = dialectOf(req.model);
  const t = target(req, d, {});
  const response = await postJson(t, toolTurnBody(req));
  if (!response.ok) throw await responseError(t, response, (status, body) => providerErrorText(status, body, undefined, d.name));
  return parseToolTurn(await response.json(), 'openrouter-routeway');
}
