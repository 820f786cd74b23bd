// The Image studio's rules: its models and sizes, the director's brief and the
// messages it receives, prompt blocks in its answers, and the story context a
// chat lends it. No React, no calls.

import type { Conversation } from '../storage/records';

export const IMAGE_STUDIO_MODELS: readonly { id: string; label: string }[] = [
  { id: 'nano-banana-pro', label: 'Nano Banana Pro — Venice · quality' },
  { id: 'z-image-turbo', label: 'Z-Image Turbo — Venice · fastest · $0.01' },
  { id: 'seedream-v5-lite', label: 'Seedream V5 Lite — Venice · $0.05' },
  { id: 'flux-2-pro', label: 'FLUX 2 Pro — Venice · quality' },
  { id: 'wai-Illustrious', label: 'WAI Illustrious — Venice · anime · uncensored' },
  { id: 'google/gemini-2.5-flash-image', label: 'Gemini 2.5 Flash Image — OpenRouter · cheapest' },
  { id: 'google/gemini-3.1-flash-image', label: 'Gemini 3.1 Flash Image — OpenRouter' },
  { id: 'google/gemini-3-pro-image', label: 'Gemini 3 Pro Image — OpenRouter · quality' },
  { id: 'openai/gpt-5-image-mini', label: 'GPT-5 Image Mini — OpenRouter' },
  { id: 'openai/gpt-5-image', label: 'GPT-5 Image — OpenRouter · quality' },
];

export const IMAGE_STUDIO_SIZES = [256, 512, 768] as const;
const SIZE_NOTES = ['cheapest', 'balanced', 'richer'];
export const sizeLabel = (size: number) => `${size}² — ${SIZE_NOTES[IMAGE_STUDIO_SIZES.indexOf(size as 256)] ?? ''}`;

/** OpenRouter models are the ones with a vendor prefix. */
export const isOpenRouterImageModel = (model: string) => model.includes('/');

export const studioModelLabel = (model: string) => IMAGE_STUDIO_MODELS.find((m) => m.id === model)?.label ?? model;

/** The text when the model's provider has no key, else undefined. */
export function missingKeyText(model: string, keys: { venice: string; openrouter: string }): string | undefined {
  const openRouter = isOpenRouterImageModel(model);
  if ((openRouter ? keys.openrouter : keys.venice).trim()) return undefined;
  return `${model} is served by ${openRouter ? 'OpenRouter — add an OpenRouter' : 'Venice — add a Venice'} API key in Settings, or pick a model from the other provider.`;
}

export interface StudioDraft {
  dataUrl: string;
  w: number;
  h: number;
  prompt: string;
}

export interface StudioMessage {
  role: 'director' | 'user';
  text: string;
  prompt?: string;
  draft?: StudioDraft;
  draftNo?: number;
  hidden?: boolean;
}

export const DIRECTOR_GREETING = "Roughly describe the image you want — I'll ask a couple of quick questions, then we'll draft it.";
export const EXAMINER_FAILED = "(the vision model couldn't examine this draft)";
/** The draft is paid for and kept; only the director's comment on it is missing. */
export const followUpFailedText = (error: string) => `Your draft is kept, but the director's follow-up failed: ${error} — send a message to carry on.`;
export const PREFERRED_EXAMINER = 'z-ai-glm-5v-turbo';

export const ART_DIRECTOR_SYSTEM = [
  'You are an art director helping the user create ONE image through a short back-and-forth. The app turns your text prompt into an image, and a separate vision model examines each draft and reports back to you — you cannot see images yourself.',
  "Below this brief you receive the user's story (characters, world canon, recap, recent messages). Use it, and never claim you cannot see the conversation.",
  'Work in this order:',
  '1. Ask 1–3 brief, specific questions about what matters most (subject, key details, setting, mood, framing, art style). Skip them when the user says "just go" or already gave enough.',
  '2. Write the image prompt INSIDE a single <prompt>…</prompt> tag — concrete and visual, honouring the story canon — preceded by a short line such as "Here\'s the prompt for draft 1:".',
  '3. After a draft, relay the vision report in your own words, ask whether anything should change, and remind the user they can finalize. Do not write a new prompt tag then.',
  '4. After feedback, write the next prompt inside the tag, combining the report and the feedback ("Here\'s the prompt for draft 2:").',
  '5. Repeat until the user finalizes.',
  "Rules: at most ONE <prompt> tag per message, and only when you're actually proposing a draft to generate — never while just asking questions. Keep messages short and focused.",
].join('\n');

const PROMPT_BLOCK = /<prompt>([\s\S]*?)<\/prompt>/gi;

/** The content of the last prompt block, trimmed; undefined when there is none. */
export function extractPrompt(answer: string): string | undefined {
  const blocks = [...answer.matchAll(PROMPT_BLOCK)];
  return blocks.length ? blocks[blocks.length - 1][1].trim() : undefined;
}

/** A director message as shown: without its first prompt block. */
export function withoutFirstPrompt(text: string): string {
  return text.replace(/<prompt>[\s\S]*?<\/prompt>/i, '').trim();
}

export function directorMessage(answer: string): StudioMessage {
  const text = answer.trim();
  const prompt = extractPrompt(text);
  return prompt === undefined ? { role: 'director', text } : { role: 'director', text, prompt };
}

export function examinedNote(draftNo: number, report: string): StudioMessage {
  return {
    role: 'user',
    hidden: true,
    text: `[Draft ${draftNo} was generated and examined by a vision model. Its report:\n${report}\n\nRelay the key points to me in your own words, ask if anything looks off or should change, and remind me I can finalize. Do not output a new <prompt> yet.]`,
  };
}

export const savedNote = (scale?: number): StudioMessage => ({
  role: 'director',
  text: `✓ Saved to your Images library${scale ? ` at ${scale}×` : ''}. Want to refine another, or start over?`,
});

/** The director call's messages: its brief with the story, then the studio conversation. */
export function directorMessages(thread: readonly StudioMessage[], contextText: string): { role: string; content: string }[] {
  const story = contextText.trim()
    ? `===== THE USER'S STORY (their ongoing chat — this is shared context, use it) =====\n${contextText}`
    : '(No story context was attached to this chat yet.)';
  const out = [{ role: 'system', content: `${ART_DIRECTOR_SYSTEM}\n\n${story}` }];
  for (const m of thread) {
    const marker = m.draft ? `[draft ${m.draftNo} was generated]` : '';
    const content = m.text && marker ? `${m.text}\n${marker}` : m.text || marker;
    if (content) out.push({ role: m.role === 'director' ? 'assistant' : 'user', content });
  }
  return out;
}

/** The examiner: the preferred vision model when offered, else the first one. */
export function examinerModel(vision: readonly string[]): string | undefined {
  return vision.includes(PREFERRED_EXAMINER) ? PREFERRED_EXAMINER : vision[0];
}

const CONTEXT_LIMIT = 9_000;
const RECENT_COUNT = 12;
const RECENT_CHARS = 600;

interface NamedText {
  name: string;
  content: string;
}

function enabledArtifacts(chat: Conversation): NamedText[] {
  const out: NamedText[] = [];
  for (const a of chat.artifacts ?? []) {
    const r = a as { name?: unknown; content?: unknown; disabled?: unknown };
    if (r.disabled === true || typeof r.name !== 'string') continue;
    out.push({ name: r.name, content: typeof r.content === 'string' ? r.content : '' });
  }
  return out;
}

/** What the director learns of a chat: its references, its summary and its recent messages. */
export function studioContext(chat: Conversation): string {
  const blocks: string[] = [];
  const refs = enabledArtifacts(chat);
  if (refs.length) blocks.push(`REFERENCES (characters / scene / style — honor these):\n${refs.map((a) => `### ${a.name}\n${a.content}`).join('\n\n')}`);
  if (chat.summary?.trim()) blocks.push(`STORY SO FAR:\n${chat.summary}`);
  const recent = chat.messages.filter((m) => !m.deleted && !m.compacted).slice(-RECENT_COUNT);
  if (recent.length) blocks.push(`RECENT CONVERSATION:\n${recent.map((m) => `${m.role === 'user' ? 'User' : 'AI'}: ${m.content.slice(0, RECENT_CHARS)}`).join('\n')}`);
  return blocks.join('\n\n').slice(0, CONTEXT_LIMIT);
}
