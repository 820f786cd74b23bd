// @vitest-environment node
// Descriptions and the examiner against the fake OpenRouter: batching, the
// instructions each batch carries, concurrency and the order of the answers.
import { describe, expect, it } from 'vitest';
import { useFakeProviders, until } from '../../providers/test-fakes';
import { TEST_SETTINGS, chatBodies, heldStreams, modelCalls, releaseStreams } from '../test-store';
import { createVision, describeInstruction } from './describe';

const { openrouter } = useFakeProviders('openrouter');
const { distillImages, critiqueImage } = createVision(modelCalls.streamChatCompletion);
const MODEL = 'google/gemini-3-flash';
const image = (n: number) => `data:image/png;base64,SU1H${n}`;
const images = (n: number) => Array.from({ length: n }, (_, i) => image(i + 1));
type Part = { type: string; text?: string; image_url?: { url: string } };
const partsOf = (body: { messages: { content: unknown }[] }) => body.messages[0].content as Part[];

describe('distillImages', () => {
  it('five images: two calls described at once, the second from "Image 5", answers joined in batch order', async () => {
    const settings = { ...TEST_SETTINGS, openrouterApiKey: 'fake-echo,hold', stripVeniceSystemPrompt: true };
    const progress: [number, number][] = [];
    const text = distillImages(settings, MODEL, images(5), undefined, (done, total) => progress.push([done, total]));
    await until(async () => (await heldStreams(openrouter)) === 2, 'both batches in flight');
    await releaseStreams(openrouter);
    const answer = await text;

    const bodies = await chatBodies(openrouter);
    expect(bodies).toHaveLength(2);
    const byFirst = bodies.map(partsOf).sort((a, b) => (a[0].text!.includes('"Image 1"') ? -1 : 1) - (b[0].text!.includes('"Image 1"') ? -1 : 1));
    expect(byFirst.map((parts) => parts.slice(1).map((p) => p.image_url!.url))).toEqual([images(4), [image(5)]]);
    expect(byFirst[0][0].text).toBe(describeInstruction('photo', 1, 4));
    expect(byFirst[1][0].text).toContain('Label it "Image 5"');
    expect(bodies[0]).toMatchObject({ model: MODEL, temperature: 0.4 });
    const [first, second] = answer.split('\n\n');
    expect(first).toContain('"Image 1" through "Image 4"');
    expect(second).toContain('"Image 5"');
    expect(progress).toHaveLength(2);
    expect(progress[1]).toEqual([5, 5]);
  });

  it('a failed batch fails the whole description', async () => {
    await openrouter.configure({ failNext: [{ path: '/api/v1/chat/completions', status: 500, times: 1 }] });
    await expect(distillImages(TEST_SETTINGS, MODEL, images(2))).rejects.toThrow();
  });
});

describe('instructions', () => {
  it.each([
    ['photo', 1, 4, 'Describe each of the 4 attached images', 'Number them "Image 1" through "Image 4" in order.'],
    ['photo', 5, 1, 'Describe the attached image', 'Label it "Image 5".'],
    ['screen', 9, 3, 'For each of the 3 attached screenshots, numbered "Image 9" onward in order: write down', 'Do not describe colours'],
    ['screen', 2, 1, 'For the attached screenshot, labelled "Image 2": write down', 'No preamble.'],
  ] as const)('%s from %i, %i image(s)', (kind, start, count, opening, inside) => {
    const text = describeInstruction(kind, start, count);
    expect(text.startsWith(opening)).toBe(true);
    expect(text).toContain(inside);
  });
});

describe('critiqueImage', () => {
  it('sends the brief with the draft attached', async () => {
    await critiqueImage({ ...TEST_SETTINGS, openrouterApiKey: 'fake-echo' }, MODEL, image(1), 'a red fox');
    const [parts] = (await chatBodies(openrouter)).map(partsOf);
    expect(parts[0].text).toMatch(/^You are a sharp image examiner\. A draft image was generated from this brief:\n\nBRIEF: a red fox\n\nLook at the attached draft/);
    expect(parts[1].image_url!.url).toBe(image(1));
  });
});
