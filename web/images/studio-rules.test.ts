// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Conversation, Message } from '../storage/records';
import { newestChatImages, tileSizeText, type ImageLibraryEntry } from './library-rules';
import { directorMessage, directorMessages, examinerModel, extractPrompt, missingKeyText, studioContext, withoutFirstPrompt, type StudioMessage } from './studio-rules';

describe('prompt blocks', () => {
  it.each([
    ['no block', 'What mood?', undefined, 'What mood?'],
    ['one block', "Here's the prompt for draft 1:\n<prompt> a fox in snow </prompt>", 'a fox in snow', "Here's the prompt for draft 1:"],
    ['two blocks: the last is drawn, the first hidden', '<prompt>first</prompt> then <PROMPT>second</Prompt>', 'second', 'then <PROMPT>second</Prompt>'],
    ['any case, across lines', 'x <Prompt>\nline one\nline two\n</PROMPT>', 'line one\nline two', 'x'],
    ['an unclosed block is no block', '<prompt>never closed', undefined, '<prompt>never closed'],
  ])('%s', (_, answer, prompt, shown) => {
    expect(extractPrompt(answer)).toBe(prompt);
    expect(withoutFirstPrompt(answer)).toBe(shown);
    expect(directorMessage(`  ${answer}  `).prompt).toBe(prompt);
  });
});

describe('the director call', () => {
  it('brief with the story, then the thread: roles, draft markers, hidden notes kept, empty ones skipped', () => {
    const thread: StudioMessage[] = [
      { role: 'director', text: 'Roughly describe…' },
      { role: 'user', text: 'a fox' },
      { role: 'director', text: '', draft: { dataUrl: 'd', w: 512, h: 512, prompt: 'p' }, draftNo: 1 },
      { role: 'director', text: 'Here it is', draft: { dataUrl: 'd', w: 512, h: 512, prompt: 'p' }, draftNo: 2 },
      { role: 'user', text: '[Draft 2 was examined]', hidden: true },
      { role: 'user', text: '' },
    ];
    const out = directorMessages(thread, 'STORY SO FAR:\nfoxes');
    expect(out[0].role).toBe('system');
    expect(out[0].content).toMatch(/\n\n===== THE USER'S STORY \(their ongoing chat — this is shared context, use it\) =====\nSTORY SO FAR:\nfoxes$/);
    expect(out.slice(1)).toEqual([
      { role: 'assistant', content: 'Roughly describe…' },
      { role: 'user', content: 'a fox' },
      { role: 'assistant', content: '[draft 1 was generated]' },
      { role: 'assistant', content: 'Here it is\n[draft 2 was generated]' },
      { role: 'user', content: '[Draft 2 was examined]' },
    ]);
    expect(directorMessages([], '  ')[0].content.endsWith('\n\n(No story context was attached to this chat yet.)')).toBe(true);
  });

  it('examiner and key checks', () => {
    expect([examinerModel(['a', 'z-ai-glm-5v-turbo']), examinerModel(['a', 'b']), examinerModel([])]).toEqual(['z-ai-glm-5v-turbo', 'a', undefined]);
    expect(missingKeyText('openai/gpt-5-image', { venice: 'v', openrouter: ' ' })).toBe('openai/gpt-5-image is served by OpenRouter — add an OpenRouter API key in Settings, or pick a model from the other provider.');
    expect(missingKeyText('flux-2-pro', { venice: '', openrouter: 'o' })).toBe('flux-2-pro is served by Venice — add a Venice API key in Settings, or pick a model from the other provider.');
    expect(missingKeyText('flux-2-pro', { venice: 'v', openrouter: '' })).toBeUndefined();
  });
});

const msg = (i: number, extra: Partial<Message> = {}): Message => ({ id: `m${i}`, role: i % 2 ? 'assistant' : 'user', content: `message ${i}`, ...extra });
const chat = (extra: Partial<Conversation>): Conversation => ({ id: 'c', title: 'Tale', mode: 'single', model: 'm', messages: [], createdAt: 1, updatedAt: 1, ...extra } as Conversation);

describe('studioContext', () => {
  it('references that are not disabled, the summary, and the last 12 live messages cut at 600', () => {
    const messages = [msg(0, { content: 'x'.repeat(700) }), ...Array.from({ length: 13 }, (_, i) => msg(i + 1)), msg(14, { deleted: true }), msg(15, { compacted: true })];
    messages[2] = { ...messages[2], content: 'y'.repeat(700) };
    const text = studioContext(chat({
      artifacts: [{ id: 'a1', name: 'Mira', content: 'red hair' }, { id: 'a2', name: 'Hidden', content: 'no', disabled: true }, { id: 'a3', name: 'Town', content: 'a port' }],
      summary: 'They met.',
      messages,
    }));
    const [refs, story, recent] = text.split(/\n\n(?=STORY|RECENT)/);
    expect(refs).toBe('REFERENCES (characters / scene / style — honor these):\n### Mira\nred hair\n\n### Town\na port');
    expect(story).toBe('STORY SO FAR:\nThey met.');
    const lines = recent.split('\n');
    expect(lines[0]).toBe('RECENT CONVERSATION:');
    expect(lines.slice(1)).toHaveLength(12);
    expect(lines[1]).toBe(`User: ${'y'.repeat(600)}`);
    expect(lines[12]).toBe('AI: message 13');
  });

  it('an empty chat gives nothing; a long one is cut to 9,000 characters', () => {
    expect(studioContext(chat({ summary: '  ' }))).toBe('');
    expect(studioContext(chat({ summary: 's'.repeat(20_000) }))).toHaveLength(9_000);
  });
});

describe('library tiles and the newest images', () => {
  const entry = (id: string, at: number, extra: Partial<ImageLibraryEntry> = {}): ImageLibraryEntry => ({ id, dataUrl: 'd', prompt: 'p', model: 'm', w: 512, h: 512, at, ...extra });
  it('size text with the upscale factor', () => {
    expect(tileSizeText(entry('a', 1, { w: 2048, h: 2048, scale: 4 }))).toBe('2048×2048 · 4×');
    expect(tileSizeText(entry('a', 1, { w: 1024, h: 768 }))).toBe('1024×768');
  });
  it('newest first across chats, backend chats and malformed entries left out, capped', () => {
    const chats = [
      chat({ id: 'a', imageLibrary: [entry('a1', 5), { junk: true }] }),
      chat({ id: 'b', imageLibrary: [entry('b1', 9), entry('b2', 1)] }),
      chat({ id: 'x', backendOf: 'a', imageLibrary: [entry('x1', 99)] }),
    ];
    expect(newestChatImages(chats).map((i) => i.entry.id)).toEqual(['b1', 'a1', 'b2']);
    expect(newestChatImages(chats, 2)).toHaveLength(2);
  });
});
