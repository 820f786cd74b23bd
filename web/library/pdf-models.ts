// The vision models offered for transcribing scanned pages, cheapest readers
// first after the preselected one, and what a transcription is expected to cost.

import { hasProviderKey, type ProviderAccess } from '../models/key-fields';

export interface PdfReaderModel {
  id: string;
  label: string;
  provider: 'openrouter' | 'venice';
  /** USD per million input and output tokens. */
  inPrice: number;
  outPrice: number;
  uncensored?: true;
  note: string;
}

export const PDF_READER_MODELS: readonly PdfReaderModel[] = [
  {
    id: 'openai/gpt-5.6-luna',
    label: 'GPT-5.6 Luna',
    provider: 'openrouter',
    inPrice: 0.1,
    outPrice: 0.6,
    note: 'Stronger reader for ~4x the cheapest. Measured elsewhere in this app as a tight, structured rule-follower, which is what a transcription contract needs. OPENROUTER ONLY — Venice prices the same model at $1.25/$7.50, twelve times more.',
  },
  { id: 'qwen/qwen3.7-flash', label: 'Qwen 3.7 Flash', provider: 'openrouter', inPrice: 0.03, outPrice: 0.13, note: 'Cheapest paid option — about $0.01 per 100 pages, 1M context.' },
  {
    id: 'minimax/minimax-m3',
    label: 'MiniMax M3',
    provider: 'openrouter',
    inPrice: 0.3,
    outPrice: 1.2,
    note: 'Cheap and vision-capable, but its measured weakness is MISSING RULES — and this job is nothing but rules (reproduce exactly, mark illegible, no commentary). Try a few pages before trusting it with a book.',
  },
  { id: 'qwen3-5-9b', label: 'Qwen 3.5 9B', provider: 'venice', inPrice: 0.1, outPrice: 0.15, note: "Venice's cheapest vision model, 10 pages per request." },
  {
    id: 'venice-uncensored-1-2',
    label: 'Venice Uncensored 1.2',
    provider: 'venice',
    inPrice: 0.2,
    outPrice: 0.9,
    uncensored: true,
    note: 'Use for adult or violent material — a censored model that refuses a page leaves a silent gap.',
  },
  {
    id: 'z-ai-glm-5v-turbo',
    label: 'GLM 5V Turbo',
    provider: 'venice',
    inPrice: 1.5,
    outPrice: 5,
    note: "The app's image describer. Most capable here, and ~40x the cost — reach for it only if a cheaper model misreads the pages.",
  },
];

export const findPdfReaderModel = (id: string) => PDF_READER_MODELS.find((m) => m.id === id);

const INPUT_TOKENS_PER_PAGE = 1_100;
const OUTPUT_TOKENS_PER_PAGE = 700;

/** USD for transcribing `pages` pages, or undefined when a price is unknown. */
export function estimateTranscriptionCost(pages: number, modelId: string, inPrice?: number, outPrice?: number): number | undefined {
  const model = findPdfReaderModel(modelId);
  const input = inPrice ?? model?.inPrice;
  const output = outPrice ?? model?.outPrice;
  if (input === undefined || output === undefined) return undefined;
  return (pages * (INPUT_TOKENS_PER_PAGE * input + OUTPUT_TOKENS_PER_PAGE * output)) / 1_000_000;
}

/** The model selector's option text: "<label> · ~$<cost of 100 pages>/100pg", flagged when uncensored. */
export function readerModelOption(model: PdfReaderModel): string {
  const cost = estimateTranscriptionCost(100, model.id) ?? 0;
  return `${model.label} · ~$${cost.toFixed(2)}/100pg${model.uncensored ? ' · uncensored' : ''}`;
}

/** "<label> needs an OpenRouter key — …", or undefined when the model's provider has a key. */
export function readerKeyMissing(model: PdfReaderModel, settings: ProviderAccess): string | undefined {
  if (hasProviderKey(settings, model.provider)) return undefined;
  return model.provider === 'openrouter'
    ? `${model.label} needs an OpenRouter key — add one in Settings, or pick a Venice model.`
    : `${model.label} needs a Venice key — add one in Settings, or pick an OpenRouter model.`;
}
