// What the fake providers publish: model lists, host statistics and balances.
// Prices are per million tokens here and converted to each provider's form.

export const VENICE_MODELS = [
  { id: 'gemma-4-uncensored', name: 'Gemma 4 Uncensored', in: 0.2, out: 0.9, context: 131072, maxOut: 8192, tools: true, reasoning: false, vision: false },
  { id: 'qwen-3-6-plus', name: 'Qwen 3.6 Plus', in: 0.5, out: 2.0, context: 262144, maxOut: 16384, tools: true, reasoning: true, vision: false },
  { id: 'olafangensan-glm-4.7-flash-heretic', name: 'GLM 4.7 Flash Heretic', in: 0.15, out: 0.6, context: 131072, maxOut: 8192, tools: false, reasoning: true, vision: false },
  { id: 'z-ai-glm-5v-turbo', name: 'GLM 5V Turbo', in: 0.6, out: 1.8, context: 65536, maxOut: 8192, tools: true, reasoning: true, vision: true },
];

export const OPENROUTER_MODELS = [
  { id: 'openai/gpt-5.6-sol', name: 'OpenAI: GPT-5.6 Sol', in: 1.25, out: 10, cache: 0.125, context: 400000, maxOut: 128000, vision: true, reasoning: { mandatory: true } },
  { id: 'anthropic/claude-fable-5', name: 'Anthropic: Claude Fable 5', in: 3, out: 15, cache: 0.3, context: 1000000, maxOut: 64000, vision: true },
  { id: 'anthropic/claude-sonnet-5', name: 'Anthropic: Claude Sonnet 5', in: 3, out: 15, cache: 0.3, context: 1000000, maxOut: 64000, vision: true },
  { id: 'anthropic/claude-opus-5', name: 'Anthropic: Claude Opus 5', in: 15, out: 75, cache: 1.5, context: 200000, maxOut: 32000, vision: true },
  { id: 'moonshotai/kimi-k3', name: 'MoonshotAI: Kimi K3', in: 0.6, out: 2.5, cache: 0.15, context: 262144, maxOut: 262144, vision: false },
  { id: 'openai/gpt-5.6-luna', name: 'OpenAI: GPT-5.6 Luna', in: 0.25, out: 2, cache: 0.025, context: 400000, maxOut: 128000, vision: true },
  { id: 'openai/gpt-5.6-luna-pro', name: 'OpenAI: GPT-5.6 Luna Pro', in: 15, out: 120, context: 400000, maxOut: 128000, vision: true },
  { id: 'x-ai/grok-4.6', name: 'xAI: Grok 4.6', in: 3, out: 15, cache: 0.75, context: 256000, maxOut: 64000, vision: true },
  { id: 'z-ai/glm-5.2', name: 'Z.AI: GLM 5.2', in: 0.6, out: 2.2, cache: 0.11, context: 202752, maxOut: 131072, vision: false },
  { id: 'z-ai/glm-5.3', name: 'Z.AI: GLM 5.3', in: 0.6, out: 2.2, cache: 0.11, context: 202752, maxOut: 131072, vision: false },
  { id: 'google/gemini-3.8-flash', name: 'Google: Gemini 3.8 Flash', in: 0.3, out: 2.5, cache: 0.03, context: 1048576, maxOut: 65536, vision: true },
  { id: 'deepseek/deepseek-v4.1-flash', name: 'DeepSeek: DeepSeek V4.1 Flash', in: 0.27, out: 1.1, cache: 0.07, context: 163840, maxOut: 65536, vision: true },
  { id: 'openai/gpt-6-astra', name: 'OpenAI: GPT-6 Astra', in: 2, out: 16, cache: 0.2, context: 400000, maxOut: 128000, vision: true },
  { id: 'z-ai/glm-5.3-flash', name: 'Z.AI: GLM 5.3 Flash', in: 0.1, out: 0.4, context: 131072, maxOut: 32768, vision: true },
  { id: 'z-ai/glm-5.3-flashx', name: 'Z.AI: GLM 5.3 FlashX', in: 0.05, out: 0.2, context: 131072, maxOut: 32768, vision: true },
  { id: 'minimax/minimax-m3', name: 'MiniMax: MiniMax M3', in: 0.3, out: 1.2, cache: 0.03, context: 1000000, maxOut: 40000, vision: false },
  { id: 'qwen/qwen3.8-max-0902', name: 'Qwen: Qwen3.8 Max', in: 1.2, out: 6, cache: 0.24, context: 262144, maxOut: 32768, vision: true },
  { id: 'aion-labs/aion-3.0', name: 'AionLabs: Aion-3.0', in: 4, out: 8, cache: 1, context: 131072, maxOut: 32768, vision: false },
  { id: 'aion-labs/aion-3.0-mini', name: 'AionLabs: Aion-3.0 Mini', in: 0.7, out: 1.4, context: 131072, maxOut: 32768, vision: false },
  { id: 'openai/text-embedding-3-small', name: 'OpenAI: Text Embedding 3 Small', in: 0.02, out: 0, context: 8192, maxOut: 0, vision: false, tools: false },
  { id: 'google/gemini-3.8-flash-image', name: 'Google: Gemini 3.8 Flash Image', in: 0.3, out: 2.5, context: 32768, maxOut: 8192, vision: true, tools: false },
];

export const ROUTEWAY_MODELS = [
  { id: 'glm-5.3-flash-uncensored', name: 'GLM 5.3 Flash Uncensored', in: 0.08, out: 0.35, cache: 0.02, context: 131072, tools: true, reasoning: true, vision: false },
  { id: 'qwen3.8-27b-uncensored', name: 'Qwen3.8 27B Uncensored', in: 0.1, out: 0.3, context: 65536, tools: false, reasoning: true, vision: true },
];

const CREATED = 1788220800; // 2026-09-01

const perToken = (perMillion) => (perMillion / 1e6).toFixed(10).replace(/0+$/, '').replace(/\.$/, '');

export function veniceModelList() {
  return {
    object: 'list',
    type: 'text',
    data: VENICE_MODELS.map((m, i) => ({
      id: m.id,
      object: 'model',
      type: 'text',
      created: CREATED - i * 86400,
      owned_by: 'venice.ai',
      model_spec: {
        name: m.name,
        description: `${m.name} served by the fake Venice.`,
        availableContextTokens: m.context,
        maxCompletionTokens: m.maxOut,
        // Venice gives some prices as objects with `usd` and some as plain numbers.
        pricing: { input: { usd: m.in, diem: m.in }, output: i % 2 ? m.out : { usd: m.out, diem: m.out } },
        capabilities: { supportsFunctionCalling: m.tools, supportsReasoning: m.reasoning, supportsVision: m.vision },
      },
    })),
  };
}

export function openRouterModelList() {
  return {
    data: OPENROUTER_MODELS.map((m, i) => ({
      id: m.id,
      canonical_slug: `${m.id}-20260901`,
      name: m.name,
      created: CREATED - i * 3600,
      description: `${m.name}. A <b>fake</b> description with markup that must show as text.`,
      context_length: m.context,
      architecture: { modality: m.vision ? 'text+image->text' : 'text->text', input_modalities: m.vision ? ['text', 'image'] : ['text'], output_modalities: ['text'] },
      pricing: { prompt: perToken(m.in), completion: perToken(m.out), ...(m.cache !== undefined ? { input_cache_read: perToken(m.cache) } : {}) },
      top_provider: { context_length: m.context, max_completion_tokens: m.maxOut, is_moderated: false },
      ...(m.reasoning ? { reasoning: m.reasoning } : {}),
      supported_parameters: [
        'max_tokens', 'temperature',
        ...(m.tools === false ? [] : ['tools', 'tool_choice']),
        ...(m.reasoning || m.id.startsWith('z-ai/') ? ['reasoning', 'include_reasoning'] : []),
      ],
    })),
  };
}

export function routewayModelList() {
  return {
    object: 'list',
    data: ROUTEWAY_MODELS.map((m, i) => ({
      id: m.id,
      object: 'model',
      name: m.name,
      description: `${m.name} on the fake Routeway.`,
      created: CREATED - i * 7200,
      context_length: m.context,
      pricing: {
        input: { price_per_million_t: String(m.in) },
        output: { price_per_million_t: m.out },
        ...(m.cache !== undefined ? { caching: { read: { price_per_million_t: m.cache } } } : {}),
      },
      capabilities: { function_call: m.tools, reasoning: m.reasoning, vision: m.vision },
    })),
  };
}

export function pricesOf(provider, model) {
  const list = provider === 'venice' ? VENICE_MODELS : provider === 'openrouter' ? OPENROUTER_MODELS : ROUTEWAY_MODELS;
  return list.find((m) => m.id === model) ?? { in: 1, out: 2 };
}

// Hosts serving an OpenRouter model: one fast and cheap, one below the uptime
// floor, one without an uptime reading, one far below it, and the maker's own.
const VENDOR_HOST = { 'z-ai': 'Z.AI', deepseek: 'DeepSeek', anthropic: 'Anthropic', openai: 'OpenAI', google: 'Google AI Studio', 'x-ai': 'xAI', moonshotai: 'Moonshot AI', qwen: 'Alibaba', 'aion-labs': 'AionLabs' };

export function hostsOf(model) {
  const base = pricesOf('openrouter', model);
  const vendor = VENDOR_HOST[model.split('/')[0]] ?? 'Vendor';
  return [
    { provider: vendor, in: base.in, out: base.out, cache: base.cache, latency: 900, tps: 55, uptime: 99.2, quant: 'fp8' },
    { provider: 'StreamLake', in: base.in * 0.9, out: base.out * 0.9, cache: base.cache, latency: 1200, tps: 80, uptime: 98.5, quant: 'fp8' },
    { provider: 'DeepInfra', in: base.in * 0.7, out: base.out * 0.7, latency: 700, tps: 40, uptime: 96.1, quant: 'fp4' },
    { provider: 'Chutes', in: base.in * 0.5, out: base.out * 0.5, cache: base.cache && base.cache * 0.5, latency: 2500, tps: 120, uptime: 94, quant: 'bf16' },
    { provider: 'Parasail', in: base.in * 0.4, out: base.out * 0.4, latency: 3100, tps: 30, uptime: 80, quant: 'fp8' },
    { provider: 'Novita', in: base.in * 0.8, out: base.out * 0.8, latency: 1500, tps: 60, uptime: undefined, quant: 'fp8' },
  ];
}

export function permaslugOf(model) {
  return `${model}-20260901`;
}

export function endpointsAnswer(model) {
  const noPermaslug = model.startsWith('fake/no-permaslug');
  return {
    data: {
      id: model,
      name: model,
      endpoints: hostsOf(model).map((h) => ({
        name: noPermaslug ? h.provider : `${h.provider} | ${permaslugOf(model)}`,
        provider_name: h.provider,
        ...(h.uptime !== undefined ? { uptime_last_30m: h.uptime } : {}),
        context_length: 131072,
        pricing: { prompt: perToken(h.in), completion: perToken(h.out) },
        quantization: h.quant,
      })),
    },
  };
}

export function endpointStatsAnswer(permaslug) {
  const model = permaslug.replace(/-20260901$/, '');
  const hosts = hostsOf(model);
  return {
    data: [...hosts, hosts[0]].map((h) => ({
      provider_name: h.provider,
      pricing: { prompt: perToken(h.in), completion: perToken(h.out), ...(h.cache !== undefined ? { input_cache_read: perToken(h.cache) } : {}) },
      stats: { p50_latency: h.latency, p50_throughput: h.tps },
      quantization: h.quant,
      context_length: 131072,
    })),
  };
}
