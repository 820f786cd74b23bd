// Pictures put into words: descriptions for models that cannot see them, and
// the examiner's report on a drafted image. Each takes the one model call as a
// dependency, so tests and windows bind it to their own storage.

import type { ChatStreamRequest } from '../../providers/chat-request';
import type { Settings } from '../../storage/settings';

export type ModelCall = (settings: Settings, request: ChatStreamRequest) => Promise<string>;
export type DescribeKind = 'photo' | 'screen';

export const DESCRIBE_BATCH = 4;
const VISION_TEMPERATURE = 0.4;

/** The instruction for one batch of `count` images whose first is number `start`. */
export function describeInstruction(kind: DescribeKind, start: number, count: number): string {
  const end = start + count - 1;
  if (kind === 'screen') {
    const lead = count === 1
      ? `For the attached screenshot, labelled "Image ${start}":`
      : `For each of the ${count} attached screenshots, numbered "Image ${start}" onward in order:`;
    return `${lead} write down what is ON the screen so someone who cannot see it can still guide a person through it. Quote every visible button, tab, menu item, field label and heading EXACTLY as written, including its state (selected, greyed out, toggled on/off) and roughly where it sits (top bar, left sidebar, third row of the main panel). Say what app or page this appears to be, and note anything cut off at an edge or clearly scrollable. Do not describe colours, style or mood. No preamble.`;
  }
  return count === 1
    ? `Describe the attached image in vivid, specific detail — subjects, faces, clothing, setting, light, mood, art style. Label it "Image ${start}". A reader who cannot see it will rely entirely on your description. No preamble.`
    : `Describe each of the ${count} attached images in vivid, specific detail — subjects, faces, clothing, setting, light, mood, art style. Number them "Image ${start}" through "Image ${end}" in order. A reader who cannot see them will rely entirely on your descriptions. No preamble.`;
}

export function critiqueInstruction(brief: string): string {
  return [
    'You are a sharp image examiner. A draft image was generated from this brief:',
    '',
    `BRIEF: ${brief}`,
    '',
    "Look at the attached draft and report ONLY concrete observations: anatomy errors, wrong finger/limb/object counts, colours or details that contradict the brief, composition issues, and render artifacts. Note what's clearly good too. Be concise, just the findings — do NOT propose a new prompt or fixes; someone else handles that.",
  ].join('\n');
}

function visionRequest(settings: Settings, model: string, text: string, images: string[], signal?: AbortSignal): ChatStreamRequest {
  return {
    model,
    apiKey: '',
    temperature: VISION_TEMPERATURE,
    stripVeniceSystemPrompt: settings.stripVeniceSystemPrompt,
    messages: [{ role: 'user', content: text, images }],
    signal,
  };
}

export function createVision(call: ModelCall) {
  /** All batches at once; the answers in batch order, joined by blank lines. */
  async function distillImages(
    settings: Settings,
    model: string,
    images: string[],
    signal?: AbortSignal,
    onProgress?: (done: number, total: number) => void,
    kind: DescribeKind = 'photo',
  ): Promise<string> {
    const batches: string[][] = [];
    for (let i = 0; i < images.length; i += DESCRIBE_BATCH) batches.push(images.slice(i, i + DESCRIBE_BATCH));
    let done = 0;
    const answers = await Promise.all(batches.map(async (batch, b) => {
      const text = describeInstruction(kind, b * DESCRIBE_BATCH + 1, batch.length);
      const answer = await call(settings, visionRequest(settings, model, text, batch, signal));
      done += batch.length;
      onProgress?.(done, images.length);
      return answer.trim();
    }));
    return answers.join('\n\n');
  }

  function critiqueImage(settings: Settings, model: string, image: string, brief: string, signal?: AbortSignal): Promise<string> {
    return call(settings, visionRequest(settings, model, critiqueInstruction(brief), [image], signal));
  }

  return { distillImages, critiqueImage };
}
