// @vitest-environment node
// Crafter jobs against the fake OpenRouter: both APIs' bodies, the images they
// return at their real size, and the crafter's failure texts.
import { describe, expect, it } from 'vitest';
import { useFakeProviders } from '../../providers/test-fakes';
import { runImageJob } from './image-job';

const { openrouter } = useFakeProviders('openrouter');
const request = { prompt: 'TASK', images: ['data:image/png;base64,QQ=='], width: 640, height: 480, model: 'qwen/qwen-image-3-pro' };
const pngSize = (dataUrl: string) => {
  const b = Buffer.from(dataUrl.split(',')[1], 'base64');
  return [b.readUInt32BE(16), b.readUInt32BE(20)];
};

describe('runImageJob', () => {
  it('images API: size and references in the body, the picture and its charge back', async () => {
    const result = await runImageJob('images', 'sk-or', request);
    const [sent] = await openrouter.log('/api/v1/images');
    expect(sent.body).toEqual({ model: 'qwen/qwen-image-3-pro', prompt: 'TASK', size: '640x480', image_references: ['data:image/png;base64,QQ=='] });
    expect(sent.headers.authorization).toBe('Bearer sk-or');
    expect(pngSize(result.dataUrl)).toEqual([640, 480]);
    expect(result.costUsd).toBe(0.04);
    await runImageJob('images', 'sk-or', { ...request, images: [] });
    expect('image_references' in ((await openrouter.log('/api/v1/images'))[1].body as object)).toBe(false);
  });

  it('chat API: asks for image output with the references as image parts', async () => {
    const result = await runImageJob('chat', 'fake-sized', { ...request, model: 'google/gemini-3.1-flash-lite-image' });
    const [sent] = await openrouter.log('/api/v1/chat/completions');
    expect(sent.body).toEqual({
      model: 'google/gemini-3.1-flash-lite-image', modalities: ['image', 'text'], max_tokens: 4000,
      messages: [{ role: 'user', content: [{ type: 'text', text: 'TASK' }, { type: 'image_url', image_url: { url: 'data:image/png;base64,QQ==' } }] }],
    });
    expect(pngSize(result.dataUrl)).toEqual([1024, 1024]);
    expect(result.costUsd).toBeNull();
  });

  it.each([
    ['', 'images', 'No OpenRouter key — add one in Settings.', 0],
    ['fake-402', 'images', 'OpenRouter is out of credits (402). Top up, or run this job manually.', 402],
    ['fake-402', 'chat', 'OpenRouter is out of credits (402). Top up, or run this job manually.', 402],
    ['fake-401', 'images', 'OpenRouter rejected the key (401). Check Settings.', 401],
    ['fake-429', 'images', 'OpenRouter rate limit (429). Wait a moment and retry.', 429],
    ['fake-image-text', 'chat', 'The model replied without an image.', 200],
  ] as const)('key %j on %s fails with its text', async (key, api, message, status) => {
    await expect(runImageJob(api, key, request)).rejects.toMatchObject({ message, status });
  });

  it('other statuses give the provider message cut to 300 characters', async () => {
    await openrouter.configure({ failNext: [{ path: '/api/v1/images', status: 500, times: 1 }] });
    await expect(runImageJob('images', 'sk-or', request)).rejects.toMatchObject({ message: '500: Scripted failure', status: 500 });
  });

  it('an aborted job ends its request', async () => {
    const stop = new AbortController();
    stop.abort();
    await expect(runImageJob('images', 'sk-or', request, stop.signal)).rejects.toMatchObject({ name: 'AbortError' });
  });
});
