// Venice chat completions: streamed replies and non-streamed tool turns.

import { modelLabel } from '../models/catalogue';
import { toolTurnBody, veniceRequestBody, type ChatStreamRequest, type RequestBody } from './chat-request';
import { backOffRateLimits, postAttempt, readStream, withTrace, type SentAttempt } from './provider-call';
import { veniceErrorText } from './provider-errors';
import { veniceBase } from './provider-hosts';
import { failure, postJson, responseError, type ProviderTarget } from './provider-requests';
import { settleReply } from './stream-reader';
import { parseToolTurn, type ToolTurnResult } from './tool-turn';
import { createWireTrace } from './wire-trace';

const NAME = 'Venice';

function target(req: ChatStreamRequest, trace?: ProviderTarget['trace']): ProviderTarget {
  return { url: `${veniceBase()}/chat/completions`, key: req.apiKey, providerName: NAME, withStatus: true, signal: req.signal, trace };
}

/** Sends with the 400 fall-backs (xhigh → high, then without tools) and the 429 back-off. */
async function sendWithFallbacks(t: ProviderTarget, body: RequestBody): Promise<SentAttempt> {
  let sent = await postAttempt(t, body);
  if (sent.response.status === 400 && body.reasoning_effort === 'xhigh') {
    body.reasoning_effort = 'high';
    sent = await postAttempt(t, body);
  }
  if (sent.response.status === 400 && body.tools !== undefined) {
    delete body.tools;
    delete body.tool_choice;
    sent = await postAttempt(t, body);
  }
  return backOffRateLimits(sent, () => postAttempt(t, body), t.signal);
}

export async function veniceStreamChat(req: ChatStreamRequest): Promise<string> {
  const trace = req.onWire ? createWireTrace('venice', req.model) : undefined;
  return withTrace(trace, req.onWire, req.signal, async () => {
    const t = target(req, trace);
    const { response, errorText } = await sendWithFallbacks(t, veniceRequestBody(req));
    if (!response.ok) throw failure(t, veniceErrorText(response.status, errorText), response.status);
    const outcome = await readStream(
      t,
      response,
      { dialect: 'venice', revealThinking: req.revealThinking, onDelta: req.onDelta, onActivity: req.onActivity },
      'No response body from Venice API',
    );
    req.onStats?.(outcome.stats);
    if (outcome.toolCalls.length) req.onToolCalls?.(outcome.toolCalls);
    if (outcome.citations.length) req.onCitations?.(outcome.citations);
    return settleReply(outcome, { dialect: 'venice', providerName: NAME, revealThinking: req.revealThinking, modelLabel: modelLabel(req.model) });
  });
}

export async function veniceToolTurn(req: ChatStreamRequest): Promise<ToolTurnResult> {
  const t = target(req);
  const response = await postJson(t, toolTurnBody(req));
  if (!response.ok) throw await responseError(t, response, veniceErrorText);
  return parseToolTurn(await response.json(), 'venice');
}
