import { describe, expect, it } from 'vitest';
import type { Conversation, Message } from '../../storage/records';
import { buildRequestMessages } from '../generation/request-messages';
import { SCREEN_GUIDANCE_PROMPT } from '../tickets/guidance';
import { createScreenTool, pageCount, pageScreens, screenLabel, type ScreenInfo } from './screen-tool';
import { screenPromptParts } from './window-screens';
import { describeImagesForHistory, type HistoryImagesDeps } from './history-images';
import { DEFAULT_SETTINGS } from '../../storage/settings';

const screens = (n: number): ScreenInfo[] => Array.from({ length: n }, (_, i) => ({ index: i, name: `S${i}`, width: 1920, height: 1080 }));
const settle = () => new Promise((r) => setTimeout(r, 0));

function tool(list: ScreenInfo[], hold?: Promise<void>) {
  const attached: string[] = [];
  let shots = 0;
  const t = createScreenTool({
    listScreens: async () => list,
    captureScreen: async (index) => {
      await hold;
      if (index === 1) throw new Error('screen 2 is gone');
      return `data:shot-${index}-${++shots}`;
    },
    downscale: async (url) => `small:${url}`,
    attach: (url) => attached.push(url),
  });
  return { t, attached };
}

describe('the Screen Tool', () => {
  it('pages seven screens six and one, labels unnamed screens, and reopens on the first page', async () => {
    const { t } = tool(screens(7));
    t.toggle();
    await settle();
    expect(pageCount(t.current().screens)).toBe(2);
    expect(pageScreens(t.current().screens, 0)).toHaveLength(6);
    t.setPage(1);
    expect(pageScreens(t.current().screens, t.current().page).map((s) => s.index)).toEqual([6]);
    t.toggle();
    t.toggle();
    expect(t.current().page).toBe(0);
    expect(screenLabel({ index: 2, name: '', width: 1, height: 1 })).toBe('Screen 3');
  });

  it('thumbnails each screen, skipping one that fails, and a closed tool drops the rest of its refresh', async () => {
    const full = tool(screens(3));
    full.t.toggle();
    await settle();
    expect(Object.keys(full.t.current().thumbnails)).toEqual(['0', '2']);
    let release!: () => void;
    const held = tool(screens(3), new Promise<void>((r) => (release = r)));
    held.t.toggle();
    await settle();
    held.t.close();
    release();
    await settle();
    expect(held.t.current().thumbnails).toEqual({});
    expect(held.t.current().refreshing).toBe(false);
  });

  it('attaches fresh captures, keeps the newest thumbnail, shows a failure and remembers only the last 20', async () => {
    const { t, attached } = tool(screens(2));
    await t.attach(screens(1)[0]);
    await t.attach(screens(1)[0]);
    expect(attached).toEqual(['data:shot-0-1', 'data:shot-0-2']);
    expect(t.current().thumbnails[0]).toBe('small:data:shot-0-2');
    await t.attach(screens(2)[1]);
    expect(t.current().error).toBe('screen 2 is gone');
    expect(attached).toHaveLength(2);
    for (let i = 0; i < 19; i++) await t.attach(screens(1)[0]);
    expect(t.current().error).toBeNull();
    expect(t.isRecentCapture('data:shot-0-1')).toBe(false);
    expect(t.isRecentCapture('data:shot-0-2')).toBe(true);
  });
});

describe('screenshots and tickets in a request', () => {
  const chat = (messages: Message[], extra: Partial<Conversation> = {}): Conversation => ({ id: 'c', title: '', mode: 'single', messages, createdAt: 0, updatedAt: 0, ...extra });
  const settings = { systemPrompt: '', minimalPrompt: true };
  const older: Message = { id: 'a', role: 'user', content: 'look', shot: true, images: ['data:a'], imagesDistilled: 'a dialog' };
  const answered: Message = { id: 'b', role: 'user', content: 'now', shot: true, images: ['data:b'] };

  it('a ticket carries the guidance as a note, left out under the minimal prompt; only the answered message sends pixels', () => {
    const ticket = chat([older, { id: 'r', role: 'assistant', content: 'ok' }, answered], { support: true });
    const withNotes = buildRequestMessages(ticket, { ...settings, minimalPrompt: false }, { takesImages: true, parts: screenPromptParts });
    expect(withNotes).toContainEqual({ role: 'system', content: SCREEN_GUIDANCE_PROMPT });
    const list = buildRequestMessages(ticket, settings, { takesImages: true, parts: screenPromptParts });
    expect(list).not.toContainEqual({ role: 'system', content: SCREEN_GUIDANCE_PROMPT });
    expect(list[0]).toEqual({ role: 'user', content: 'look\n\n[1 attached image(s), previously described by a vision model:\na dialog]' });
    expect(list[2]).toEqual({ role: 'user', content: 'now', images: ['data:b'] });
    const plain = buildRequestMessages(chat([answered]), settings, { takesImages: false, parts: screenPromptParts });
    expect(plain).toEqual([{ role: 'user', content: "now\n\n[1 image(s) were attached here — omitted because the current model can't view images]" }]);
  });
});

describe('describing images for the history', () => {
  function deps(over: Partial<HistoryImagesDeps> = {}) {
    const events: string[] = [];
    let chat: Conversation = { id: 'c', title: '', mode: 'single', messages: [{ id: 'm', role: 'user', content: '', shot: true, images: ['data:a'] }], createdAt: 0, updatedAt: 0 };
    const kinds: string[] = [];
    const d: HistoryImagesDeps = {
      settings: () => ({ ...DEFAULT_SETTINGS }),
      chat: (id) => (id === chat.id ? chat : undefined),
      commitConversation: async (c) => void (chat = c),
      logEvent: (type, detail) => events.push(`${type}: ${detail}`),
      pickVisionModel: async () => 'vision/one',
      modelLabel: () => 'Vision One',
      distill: async (_s, _m, _i, kind) => (kinds.push(kind), '  a settings dialog  '),
      ...over,
    };
    return { d, events, kinds, chat: () => chat };
  }

  it('stores the trimmed description and records the event', async () => {
    const t = deps();
    await describeImagesForHistory(t.d, 'c', 'm', ['data:a'], true);
    expect(t.chat().messages[0].imagesDistilled).toBe('a settings dialog');
    expect(t.kinds).toEqual(['screen']);
    expect(t.events).toEqual(['command: distilled 1 image(s) for history via Vision One']);
  });

  it.each([
    ['no vision model', { pickVisionModel: async () => null }, []],
    ['no describing step', { distill: undefined }, []],
    ['the message is gone', { chat: () => undefined }, []],
    ['a failure', { distill: async () => Promise.reject(new Error('rate limited')) }, ['error: history image distill failed: rate limited']],
  ] as [string, Partial<HistoryImagesDeps>, string[]][])('%s stores nothing', async (_name, over, events) => {
    const t = deps(over);
    await describeImagesForHistory(t.d, 'c', 'm', ['data:a'], false);
    expect(t.chat().messages[0].imagesDistilled).toBeUndefined();
    expect(t.events).toEqual(events);
  });
});
