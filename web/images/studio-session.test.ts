// @vitest-environment node
// The studio's steps against the fake Venice and OpenRouter: what the director
// receives, drafts at their decoded size, the examiner's fallback, finalizing
// with an upscale, and failures that leave the thread as it was.
import { describe, expect, it } from 'vitest';
import { openRouterGenerateImage, veniceGenerateImage, veniceUpscaleImage } from '../providers/image-calls';
import { useFakeProviders } from '../providers/test-fakes';
import { TEST_SETTINGS, chatBodies, modelCalls } from '../chat/test-store';
import { createVision } from '../chat/vision/describe';
import type { Settings } from '../storage/settings';
import type { ImageLibraryEntry } from './library-rules';
import { createStudioSession } from './studio-session';
import { EXAMINER_FAILED } from './studio-rules';

const { venice, openrouter } = useFakeProviders('venice', 'openrouter');
const vision = createVision(modelCalls.streamChatCompletion);
const pngSize = (dataUrl: string) => {
  const b = Buffer.from(dataUrl.slice(dataUrl.indexOf(',') + 1), 'base64');
  return { w: b.readUInt32BE(16), h: b.readUInt32BE(20) };
};

function studio(extra: Partial<Settings> = {}, visionModels: string[] = []) {
  const settings: Settings = { ...TEST_SETTINGS, model: 'z-ai/glm-5.2', apiKey: 'fake-sized', imageDraftModel: 'z-image-turbo', imageDraftSize: 512, ...extra };
  const saved: ImageLibraryEntry[] = [];
  const session = createStudioSession({
    settings: () => settings,
    contextText: () => 'STORY SO FAR:\nfoxes',
    streamChatCompletion: modelCalls.streamChatCompletion,
    critiqueImage: vision.critiqueImage,
    visionModels: async () => visionModels,
    veniceGenerate: veniceGenerateImage,
    openRouterGenerate: openRouterGenerateImage,
    veniceUpscale: veniceUpscaleImage,
    measure: async (url) => pngSize(url),
    save: async (e) => void saved.push(e),
    newId: () => 'img1',
    now: () => 77,
    later: () => undefined,
  });
  return { session, saved };
}

describe('the studio', () => {
  it('a Venice draft at 512, examined without a vision model, finalized 4× as a 2048×2048 entry', async () => {
    await openrouter.configure({ replies: ["Here's the prompt for draft 1:\n<prompt>a red fox</prompt>", 'Looks fine — finalize?', 'again'] });
    const { session, saved } = studio();
    session.setInput('a fox please');
    await session.send();
    const prompt = session.state.thread.at(-1)!.prompt!;
    expect(prompt).toBe('a red fox');

    await session.draw(prompt);
    const draft = session.state.thread.find((m) => m.draft)!;
    expect([draft.draftNo, draft.draft!.w, draft.draft!.h]).toEqual([1, 512, 512]);
    expect((await venice.log('/api/v1/image/generate'))[0].body).toMatchObject({ model: 'z-image-turbo', prompt: 'a red fox', width: 512, height: 512 });
    const hidden = session.state.thread.find((m) => m.hidden)!;
    expect(hidden.text).toContain(`Its report:\n${EXAMINER_FAILED}\n\nRelay the key points`);
    const director = (await chatBodies(openrouter))[1];
    expect(director.messages.slice(-2).map((m) => m.content)).toEqual(['[draft 1 was generated]', hidden.text]);

    await session.finalize(draft.draft!, 4);
    expect((await venice.log('/api/v1/image/upscale'))[0].body).toMatchObject({ scale: 4 });
    expect(saved).toEqual([{ id: 'img1', dataUrl: expect.stringMatching(/^data:image\/png;base64,/), prompt: 'a red fox', model: 'z-image-turbo', w: 2048, h: 2048, scale: 4, at: 77 }]);
    expect(pngSize(saved[0].dataUrl)).toEqual({ w: 2048, h: 2048 });
    expect(session.state.thread.at(-1)!.text).toBe('✓ Saved to your Images library at 4×. Want to refine another, or start over?');
    expect(session.state.busy).toBe('');
  }, 60_000);

  it('an OpenRouter draft records the decoded size, not the chosen one; the examiner sees the draft', async () => {
    await openrouter.configure({ replies: ['report noted'] });
    const { session } = studio({ openrouterApiKey: 'fake-sized' }, ['google/gemini-3-flash']);
    session.setModel('google/gemini-2.5-flash-image');
    await session.draw('a fox');
    const draft = session.state.thread.find((m) => m.draft)!.draft!;
    expect([draft.w, draft.h]).toEqual([1024, 1024]);
    const bodies = await chatBodies(openrouter);
    expect(bodies.map((b) => b.model)).toEqual(['google/gemini-2.5-flash-image', 'google/gemini-3-flash', 'z-ai/glm-5.2']);
  });

  it('a missing key stops before any call; a failed draw leaves the thread and counter as they were', async () => {
    const { session } = studio({ apiKey: '' });
    await session.draw('x');
    expect(session.state.error).toBe('z-image-turbo is served by Venice — add a Venice API key in Settings, or pick a model from the other provider.');
    expect(await venice.log('/api/v1/image/generate')).toEqual([]);

    const failing = studio({ apiKey: 'fake-401' }).session;
    const before = failing.state.thread;
    await failing.draw('x');
    expect([failing.state.thread, failing.state.drafts, failing.state.busy]).toEqual([before, 0, '']);
    expect(failing.state.error).toMatch(/401|rejected|Authentication/i);
  });

  it('a draft stays, with the counter, when only the director’s follow-up fails', async () => {
    await openrouter.configure({ failNext: [{ path: '/api/v1/chat/completions', status: 500, times: 1 }] });
    const { session } = studio();
    await session.draw('a red fox');
    expect(session.state.thread.filter((m) => m.draft).map((m) => m.draftNo)).toEqual([1]);
    expect([session.state.drafts, session.state.busy]).toEqual([1, '']);
    expect(session.state.error).toMatch(/^Your draft is kept, but the director's follow-up failed: .+ — send a message to carry on\.$/);
    expect(await venice.log('/api/v1/image/generate')).toHaveLength(1);
  });

  it('a failed director call puts the typed text back; seeds apply once; start over resets', async () => {
    await openrouter.configure({ failNext: [{ path: '/api/v1/chat/completions', status: 500, times: 1 }] });
    const { session } = studio();
    session.setInput('hello');
    await session.send();
    expect([session.state.thread.length, session.state.input]).toEqual([1, 'hello']);
    expect(session.state.error).not.toBe('');
    session.applySeed('a cat');
    session.setInput('edited');
    session.applySeed('a cat');
    expect(session.state.input).toBe('edited');
    session.startOver();
    expect([session.state.thread.length, session.state.drafts, session.state.input]).toEqual([1, 0, '']);
  });
});
