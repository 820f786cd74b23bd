// Venice chat completions: streamed replies and non-streamed tool turns.

import { modelLabel } from './catalogue';
import { toolTurnBody, veniceRequestBody, type ChatStreamRequest, type RequestBody } from './chat-request';
import { failure, postAttempt, readStream, withTrace, type CallContext, type SentAttempt } from './provider-call';
import { abortError, veniceErrorText } from './provider-errors';
import { RATE_LIMIT_RETRIES, isRateLimited, rateLimitDelayMs, waitMs } from './rate-limit';
import { settleReply } from './stream-reader';
import { parseToolTurn, type ToolTurnResult } from './tool-turn';
import { providerFetch } from './transport';
import { createWireTrace } from './wire-trace';

const NAME = 'Venice';

async function context(req: ChatStreamRequest, trace?: CallContext['trace']): Promise<CallContext> {
  const { doFetch, base } = await providerFetch();
  return {
    doFetch,
    url: `${base}/chat/completions`,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${req.apiKey}` },
    key: req.apiKey,
    providerName: NAME,
    withStatus: true,
    signal: req.signal,
    trace,
  };
}

/** Sends with the 400 fall-backs (xhigh → high, then without tools) and the 429 back-off. */
async function sendWithFallbacks(ctx: CallContext, body: RequestBody): Promise<SentAttempt> {
  let sent = await postAttempt(ctx, body);
  if (sent.response.status === 400 && body.reasoning_effort === 'xhigh') {
    body.reasoning_effort = 'high';
    sent = await postAttempt(ctx, body);
  }
  if (sent.response.status === 400 && body.tools !== undefined) {
    delete body.tools;
    delete body.tool_choice;
    sent = await postAttempt(ctx, body);
  }
  for (let retry = 1; isRateLimited(sent.response.status) && retry <= RATE_LIMIT_RETRIES; retry++) {
    if (ctx.signal?.aborted) throw abortError();
    await waitMs(rateLimitDelayMs(retry, sent.response.headers.get('retry-after'), Date.now()) ?? 0, ctx.signal);
    sent = await postAttempt(ctx, body);
  }
  return sent;
}

export async function veniceStreamChat(req: ChatStreamRequest): Promise<string> {
  const trace = req.onWire ? createWireTrace('venice', req.model) : undefined;
  return withTrace(trace, req.onWire, req.signal, async () => {
    const ctx = await context(req, trace);
    const { response, errorText } = await sendWithFallbacks(ctx, veniceRequestBody(req));
    if (!response.ok) throw failure(ctx, veniceErrorText(response.status, errorText), response.status);
    const outcome = await readStream(
      ctx,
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
  const ctx = await context(req);
  const { response, errorText } = await postAttempt(ctx, toolTurnBody(req));
  if (!response.ok) throw failure(ctx, veniceErrorText(response.status, errorText), response.status);
  return parseToolTurn(await response.json(), 'venice');
}
