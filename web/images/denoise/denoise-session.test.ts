// @vitest-environment node
// A clean against the fake Venice and OpenRouter: the confirmation comes
// before any call, what the edit sends, which image is kept, and the failures.
import { describe, expect, it } from 'vitest';
import { openRouterGenerateImage, veniceEditImage } from '../../providers/image-calls';
import { useFakeProviders } from '../../providers/test-fakes';
import { createDenoiseSession } from './denoise-session';
import { DENOISE_MODELS, DENOISE_STRONGER, cleanFileName, confirmText, fileStem } from './denoise-rules';

const { venice, openrouter } = useFakeProviders('venice', 'openrouter');
// A 1×1 PNG: the fake's edit answers at the input's size.
const SOURCE = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

function page({ confirm = true, keys = { venice: 'fake-sized,json', openrouter: 'fake-sized' }, match = async () => 'data:image/png;base64,TUFUQ0g=' } = {}) {
  const asked: string[] = [];
  const saved: { name: string; base64: string }[] = [];
  const session = createDenoiseSession({
    keys: () => keys,
    confirm: (text) => (asked.push(text), confirm),
    veniceEdit: veniceEditImage,
    openRouterEdit: openRouterGenerateImage,
    match,
    save: async (name, base64) => (saved.push({ name, base64 }), `/data/denoise-output/${name}`),
    now: () => 1234,
  });
  session.load('C:\\photos\\My Cat.final.png', SOURCE);
  return { session, asked, saved };
}

describe('cleaning', () => {
  it('declining the confirmation makes no edit request', async () => {
    const { session, asked } = page({ confirm: false });
    await session.clean();
    expect(asked).toEqual(['Clean this image with Nano Banana 2 at 1K? This will cost about $0.10.']);
    expect(await venice.log('/api/v1/image/edit')).toEqual([]);
    expect(session.state.raw).toBeUndefined();
  });

  it('accepting edits with the instruction and resolution, keeps the colour match, saves it and shows the charge', async () => {
    const { session, saved } = page({ keys: { venice: 'fake-json', openrouter: '' } });
    session.set({ resolution: '2K' });
    await session.clean();
    const [sent] = await venice.log('/api/v1/image/edit');
    expect(sent.body).toEqual({ model: 'nano-banana-2-edit', image: SOURCE.split(',')[1], prompt: DENOISE_STRONGER, safe_mode: false, resolution: '2K' });
    expect(saved).toEqual([{ name: 'My Cat.final-clean-1234.png', base64: 'TUFUQ0g=' }]);
    expect(session.state).toMatchObject({ savedPath: '/data/denoise-output/My Cat.final-clean-1234.png', billed: 0.04, busy: false, error: '' });
  });

  it('with "Keep original colour" off the raw result is saved; OpenRouter sends the data URL, no resolution, no charge', async () => {
    const { session, saved } = page();
    session.set({ keepColour: false, model: DENOISE_MODELS[1] });
    await session.clean();
    const [sent] = await openrouter.log('/api/v1/chat/completions');
    expect((sent.body as { messages: { content: unknown[] }[] }).messages[0].content[1]).toEqual({ type: 'image_url', image_url: { url: SOURCE } });
    expect(saved[0].base64).toBe(session.state.raw!.split(',')[1]);
    expect(session.state.billed).toBeUndefined();
    expect(confirmText(DENOISE_MODELS[1], '4K')).toBe('Clean this image with Nano Banana 2 at 4K? This will cost about $0.10.');
  });

  it('a failed match turns "Keep original colour" off with a note and saves the raw result', async () => {
    const { session, saved } = page({ match: async () => Promise.reject(new Error('no canvas')) });
    await session.clean();
    expect(session.state).toMatchObject({ keepColour: false, matchNote: 'The colour match failed — the model’s own colours are shown.' });
    expect(saved[0].base64).toBe(session.state.raw!.split(',')[1]);
  });

  it('a missing key stops with its text; a failed edit shows the provider text and keeps the source; a failed save is shown', async () => {
    const keyless = page({ keys: { venice: ' ', openrouter: '' } });
    await keyless.session.clean();
    expect([keyless.session.state.error, keyless.asked]).toEqual(['No Venice API key set — add one in Settings.', []]);

    const failing = page({ keys: { venice: 'fake-402', openrouter: '' } });
    await failing.session.clean();
    expect(failing.session.state.error).not.toBe('');
    expect(failing.session.state.source?.name).toBe('My Cat.final');

    const unsaved = createDenoiseSession({
      keys: () => ({ venice: 'vk', openrouter: '' }), confirm: () => true, veniceEdit: veniceEditImage, openRouterEdit: openRouterGenerateImage,
      match: async (_s, r) => r, save: async () => Promise.reject(new Error('disk full')), now: () => 1,
    });
    unsaved.load('a.png', SOURCE);
    await unsaved.clean();
    expect(unsaved.state.error).toBe('The cleaned image could not be saved: disk full');
  });
});

describe('file names', () => {
  it.each([
    ['photo.png', 'photo'], ['/home/u/a/../b/shot.final.jpg', 'shot.final'], ['C:\\x\\y.png', 'y'], ['', 'image'], ['.png', 'image'], ['x'.repeat(300) + '.png', 'x'.repeat(300)],
  ])('%j → %j', (name, stem) => {
    expect(fileStem(name)).toBe(stem);
  });
  it('before any clean the download is a draft', () => {
    expect([cleanFileName('cat', undefined), cleanFileName('cat', 5)]).toEqual(['cat-clean-draft.png', 'cat-clean-5.png']);
  });
});
