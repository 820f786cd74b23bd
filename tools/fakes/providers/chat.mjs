// Chat completions as each provider speaks them: the streamed events, the
// non-streamed answer, and the refusals and failures a scenario asks for.

import { lastUserText } from './scenario.mjs';
import { pricesOf } from './data.mjs';

const NAMES = { venice: 'Venice', openrouter: 'OpenRouter', routeway: 'Routeway' };

export const TINY_PNG_BASE64 =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

/** A reply that opens with the model's planning before its first heading. */
export const LEAKED_PLANNING_REPLY = 'Okay, the user wants a story about the harbour.\n\nI will open on the fog.\n\n# The Harbour\n\nFog rolled in over the quay.';

const tokens = (text) => Math.ceil(text.length / 4);

/** The reply text a request gets. */
export function replyText(provider, body, scenario) {
  if (scenario.names.has('echo')) return `You said: ${lastUserText(body).replace(/\[fake:[^\]]*\]/, '').trim()}`;
  if (scenario.names.has('leaked-planning')) return LEAKED_PLANNING_REPLY;
  if (scenario.names.has('unicode')) return 'Grüße aus der Fälschung — 漢字 and 🎉 split anywhere.';
  return `Hello from the fake ${NAMES[provider]}. This reply arrives in several chunks.`;
}

function reasoningSent(provider, body) {
  if (provider === 'openrouter') return body.reasoning !== undefined;
  if (provider === 'routeway') return body.reasoning_effort !== undefined;
  return body.reasoning_effort !== undefined;
}

/** A 400 the scenario's rules ask for, or nothing. */
export function refusal(provider, body, scenario) {
  const n = scenario.names;
  const toolsSent = Array.isArray(body.tools) && body.tools.some((t) => t?.type === 'function');
  if (n.has('refuse-reasoning') && reasoningSent(provider, body)) return 'Reasoning is not supported by this endpoint';
  if (n.has('refuse-reasoning-off')) {
    const off = provider === 'openrouter' ? body.reasoning?.enabled === false : provider === 'routeway' ? body.reasoning_effort === 'none' : false;
    if (off) return 'Reasoning is mandatory for this endpoint and cannot be disabled.';
  }
  if (n.has('refuse-reasoning-low') && (body.reasoning?.effort === 'low' || body.reasoning_effort === 'low')) return 'Unsupported reasoning effort: low';
  if (n.has('refuse-xhigh') && body.reasoning_effort === 'xhigh') return 'Invalid reasoning_effort: xhigh';
  if (n.has('refuse-tools') && toolsSent) return 'Tool use is not supported by this endpoint';
  return undefined;
}

export function errorBody(provider, status, message) {
  // Venice answers {"error": "..."}; OpenRouter and Routeway {"error": {"message", "code"}}.
  return provider === 'venice' ? { error: message } : { error: { message, code: status } };
}

function pieces(text, n = 4) {
  const words = text.split(/(?<= )/);
  const size = Math.ceil(words.length / n);
  const out = [];
  for (let i = 0; i < words.length; i += size) out.push(words.slice(i, i + size).join(''));
  return out;
}

function toolNameOf(body) {
  const fn = Array.isArray(body.tools) ? body.tools.find((t) => t?.type === 'function') : undefined;
  return fn?.function?.name ?? 'web_search';
}

const DEFAULT_TOOL_ARGUMENTS = '{"query":"weather in Oslo"}';

/** The tool calls a streamed answer makes: the scripted ones, else the one the scenario names (`tool=NAME`, `args=` percent-encoded JSON text). */
function chosenToolCalls(body, scenario, script) {
  if (script) return script.toolCalls ?? [];
  const n = scenario.names;
  if (!n.has('tools') && !n.has('tools-only') && !n.has('rich')) return [];
  const args = scenario.params.args !== undefined ? decodeURIComponent(scenario.params.args) : DEFAULT_TOOL_ARGUMENTS;
  return [{ name: scenario.params.tool ?? toolNameOf(body), arguments: args }];
}

function citationsFor(body) {
  const q = lastUserText(body).slice(0, 40) || 'query';
  return [
    { title: `Result for ${q} <script>alert(1)</script>`, url: 'https://search.example/one', content: 'First result.', date: '2026-09-01' },
    { title: 'Second result', url: 'https://search.example/two', content: 'Second result.', date: '2026-09-02' },
  ];
}

function webSearchAsked(provider, body) {
  if (provider === 'venice') return body.venice_parameters?.enable_web_search !== undefined;
  if (provider === 'openrouter') return Array.isArray(body.tools) && body.tools.some((t) => t?.type === 'openrouter:web_search');
  return typeof body.model === 'string' && body.model.endsWith('@online');
}

/** Reported counts: measured from the body, or as a scenario's `prompt=N` / `cached=N` give them. */
function usageOf(provider, body, reply, reasoning, params = {}) {
  const given = (name) => (params[name] !== undefined && Number.isFinite(Number(params[name])) ? Math.max(0, Math.round(Number(params[name]))) : undefined);
  const prompt = given('prompt') ?? tokens(JSON.stringify(body.messages ?? []));
  const completion = tokens(reply) + tokens(reasoning);
  const price = pricesOf(provider, String(body.model).replace(/@online$/, ''));
  const cost = (prompt * price.in + completion * price.out) / 1e6;
  const usage = {
    prompt_tokens: prompt,
    completion_tokens: completion,
    total_tokens: prompt + completion,
    prompt_tokens_details: { cached_tokens: Math.min(prompt, given('cached') ?? 0) },
  };
  if (provider !== 'venice') usage.completion_tokens_details = { reasoning_tokens: tokens(reasoning) };
  if (provider === 'openrouter') {
    usage.cost = params.cost !== undefined && Number.isFinite(Number(params.cost)) ? Number(params.cost) : Number(cost.toFixed(8));
    if (webSearchAsked(provider, body)) usage.server_tool_use = { web_search_requests: 1 };
  }
  return { usage, cost };
}

/**
 * How a provider frames and fills its stream, as the real services do: every
 * stream opens with a role chunk; OpenRouter and Routeway send `content: null`
 * beside tool-call deltas and `reasoning: null` beside content; Venice puts the
 * usage into its last content chunk; Routeway ends lines with CRLF and sends
 * `event:` and `id:` lines. A scenario name asks for one of these elsewhere
 * (`null-fields`, `usage-in-last`, `crlf`, `event-lines`) or turns the
 * default off (`usage-apart`, `lf`, `no-event-lines`); `no-index` leaves
 * `index` out of tool-call deltas.
 */
export function wireStyle(provider, scenario) {
  const n = scenario.names;
  const byDefault = (name, off, providers) => n.has(name) || (!n.has(off) && providers.includes(provider));
  return {
    nullFields: byDefault('null-fields', '', ['openrouter', 'routeway']),
    usageInLast: byDefault('usage-in-last', 'usage-apart', ['venice']),
    crlf: byDefault('crlf', 'lf', ['routeway']),
    eventLines: byDefault('event-lines', 'no-event-lines', ['routeway']),
    noIndex: n.has('no-index'),
  };
}

const STREAM_ERROR = 'Upstream provider returned error';

/**
 * The stream of one request as a list of items: { data } events, { comment }
 * lines, or the control items { silence } (stop writing, keep the socket) and
 * { drop } (destroy the socket).
 */
export function streamItems(provider, body, scenario, seq, script) {
  const n = scenario.names;
  const style = wireStyle(provider, scenario);
  const created = 1788220800 + seq;
  const id = provider === 'openrouter' ? `gen-${created}-fake${seq}` : `chatcmpl-fake${seq}`;
  const model = String(body.model);
  const host = provider === 'openrouter' ? body.provider?.order?.[0] ?? 'FakeHost' : undefined;
  const chunk = (delta, extra = {}) => ({
    id,
    ...(host ? { provider: host } : {}),
    model,
    object: 'chat.completion.chunk',
    created,
    choices: [{ index: 0, delta, finish_reason: null, ...(provider === 'openrouter' ? { native_finish_reason: null } : {}), logprobs: null }],
    ...extra,
  });
  const errorChunk = () => {
    const message = n.has('long-error') ? `${STREAM_ERROR}: ${'upstream detail '.repeat(50)}` : STREAM_ERROR;
    return { data: { id, object: 'chat.completion.chunk', created, model, error: { code: 502, message }, choices: [{ index: 0, delta: { content: '' }, finish_reason: 'error' }] } };
  };
  const items = [];
  if (provider === 'openrouter') items.push({ comment: 'OPENROUTER PROCESSING' });

  if (n.has('keepalive')) {
    const count = Number(scenario.params.count ?? 3);
    for (let i = 0; i < count; i++) items.push({ comment: provider === 'openrouter' ? 'OPENROUTER PROCESSING' : 'keep-alive' });
    items.push({ done: true });
    return items;
  }
  if (n.has('silence')) return [...items, { silence: true }];
  if (n.has('in-band-error') && n.has('before-text')) return [...items, errorChunk()];

  const reply = script ? script.text ?? '' : n.has('reasoning-only') || n.has('tools-only') ? '' : replyText(provider, body, scenario);
  const wantsReasoning = n.has('reasoning') || n.has('reasoning-only') || n.has('rich');
  const reasoningOff = provider === 'openrouter' ? body.reasoning?.enabled === false : body.reasoning_effort === 'none' || body.venice_parameters?.disable_thinking === true;
  const reasoning = wantsReasoning && !reasoningOff ? 'Thinking about the request. Weighing the options. ' : '';
  const reasoningField = provider === 'openrouter' ? 'reasoning' : 'reasoning_content';
  const noReasoning = style.nullFields ? { [reasoningField]: null } : {};

  items.push({ data: chunk({ role: 'assistant', content: '', ...noReasoning }) });
  for (const piece of pieces(reasoning, 3).filter(Boolean)) {
    const d = { content: '', [reasoningField]: piece };
    if (provider === 'openrouter') d.reasoning_details = [{ type: 'reasoning.text', text: piece, format: 'unknown', index: 0 }];
    items.push({ data: chunk(d) });
  }
  if (webSearchAsked(provider, body)) {
    const cites = citationsFor(body);
    if (provider === 'venice') {
      items.push({ data: chunk({ content: '' }, { venice_parameters: { web_search_citations: cites } }) });
    } else {
      const annotations = [...cites, cites[0]].map((c) => ({ type: 'url_citation', url_citation: { url: c.url, title: c.title, content: c.content, start_index: 0, end_index: 1 } }));
      items.push({ data: chunk({ content: '', ...noReasoning, annotations }) });
    }
  }
  const textPieces = pieces(reply, 4).filter(Boolean);
  textPieces.forEach((piece, i) => {
    items.push({ data: chunk({ content: piece, ...noReasoning }) });
    if (i === 0 && n.has('keepalive-mid')) items.push({ comment: 'OPENROUTER PROCESSING' });
    if (i === 1 && n.has('stall')) items.push({ silence: true });
    if (i === 1 && n.has('drop')) items.push({ drop: true });
    if (i === 1 && n.has('in-band-error')) items.push(errorChunk());
  });
  const calls = chosenToolCalls(body, scenario, script);
  const tooling = calls.length > 0;
  calls.forEach((call, index) => {
    const at = style.noIndex ? {} : { index };
    const delta = (part) => ({ ...(style.nullFields ? { content: null } : {}), tool_calls: [{ ...at, ...part }] });
    // Arguments arrive in two pieces, split inside a word, as real streams do.
    const cut = Math.min(13, Math.ceil(call.arguments.length / 2));
    items.push({ data: chunk(delta({ id: index ? `call_fake${seq}_${index}` : `call_fake${seq}`, type: 'function', function: { name: call.name, arguments: '' } })) });
    items.push({ data: chunk(delta({ function: { arguments: call.arguments.slice(0, cut) } })) });
    items.push({ data: chunk(delta({ function: { arguments: call.arguments.slice(cut) } })) });
  });
  const finish = n.has('length') ? 'length' : tooling ? 'tool_calls' : 'stop';
  const { usage, cost } = usageOf(provider, body, reply, reasoning, scenario.params);
  const usageFields = n.has('no-usage') ? {} : { usage, ...(provider === 'venice' ? { cost: { usd: Number(cost.toFixed(8)) } } : {}) };
  const lastText = items.findLast((item) => typeof item.data?.choices?.[0]?.delta?.content === 'string' && item.data.choices[0].delta.content);
  if (style.usageInLast && lastText && !tooling) {
    // The last content chunk also ends the stream: it carries the finish reason and the usage.
    lastText.data.choices[0].finish_reason = finish;
    Object.assign(lastText.data, usageFields);
  } else {
    const last = chunk({}, {});
    last.choices[0].finish_reason = finish;
    if (provider === 'openrouter') last.choices[0].native_finish_reason = finish === 'tool_calls' ? 'tool_use' : finish;
    items.push({ data: last });
    if (!n.has('no-usage')) items.push({ data: { id, ...(host ? { provider: host } : {}), model, object: 'chat.completion.chunk', created, choices: [], ...usageFields } });
  }
  items.push({ done: true });
  return items;
}

/** The answer of a non-streamed request. */
export function completion(provider, body, scenario, seq) {
  const n = scenario.names;
  const created = 1788220800 + seq;
  const message = { role: 'assistant', content: '' };
  let finish = 'stop';
  const modalities = Array.isArray(body.modalities) ? body.modalities : [];
  if (modalities.includes('image')) {
    if (n.has('image-text')) message.content = 'I can only describe it: a small red square.';
    else message.images = [{ type: 'image_url', image_url: { url: n.has('image-url') ? 'https://images.example/picture.png' : `data:image/png;base64,${TINY_PNG_BASE64}` } }];
  } else if (Array.isArray(body.plugins) && body.plugins.some((p) => p?.id === 'web')) {
    message.content = 'DONE';
    const cites = citationsFor(body);
    message.annotations = [...cites, cites[0]].map((c) => ({ type: 'url_citation', url_citation: { url: c.url, title: c.title, content: c.content } }));
  } else if ((n.has('tools') || n.has('tools-only')) && Array.isArray(body.tools)) {
    message.content = n.has('tools-only') ? null : 'Calling a tool.';
    message.tool_calls = [
      { id: `call_fake${seq}`, type: 'function', function: { name: toolNameOf(body), arguments: '{"query":"weather in Oslo"}' } },
      { type: 'function', function: { name: 'missing_id' } },
    ];
    finish = 'tool_calls';
  } else if (n.has('reasoning-only')) {
    message.content = '';
    message[provider === 'openrouter' ? 'reasoning' : 'reasoning_content'] = '  Only reasoning came back.  ';
  } else {
    message.content = `  ${replyText(provider, body, scenario)}  `;
  }
  const { usage } = usageOf(provider, body, message.content ?? '', '', scenario.params);
  return {
    id: provider === 'openrouter' ? `gen-${created}-fake${seq}` : `chatcmpl-fake${seq}`,
    object: 'chat.completion',
    created,
    model: body.model,
    ...(provider === 'openrouter' ? { provider: body.provider?.order?.[0] ?? 'FakeHost' } : {}),
    choices: [{ index: 0, message, finish_reason: finish }],
    usage,
  };
}
