import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { createFrameStore } from '../../store/frame-store';
import { quietFrameDeps } from '../../store/testing/quiet-deps';
import type { Conversation } from '../../storage/records';
import { buildRequestMessages } from '../generation/request-messages';
import { DEFAULT_SETTINGS } from '../../storage/settings';
import { CustomSegments } from './CustomSegments';
import { PromptAnalysisSwitch } from './PromptAnalysisSwitch';
import { freeName, segmentsOf, withSkill } from './prompt-segments';

describe('prompt segments', () => {
  it.each<[string[], string]>([
    [[], 'Numbered story outline'],
    [['Numbered story outline'], 'Numbered story outline (2)'],
    [['Numbered story outline', 'Numbered story outline (2)'], 'Numbered story outline (3)'],
  ])('a skill added beside %j is named %j', (names, want) => {
    expect(freeName(names.map((name, i) => ({ id: String(i), name, content: '', on: false })), 'Numbered story outline')).toBe(want);
  });

  it('the outline skill twice gives two segments that are on, with the template text', () => {
    const list = withSkill(withSkill([], 'numbered-outline'), 'numbered-outline');
    expect(list.map((s) => [s.name, s.on])).toEqual([['Numbered story outline', true], ['Numbered story outline (2)', true]]);
    expect(list[0].content).toMatch(/^# Numbered story outline\n\nWhen you produce or revise a story outline, use this format\./);
    expect(list[0].content.endsWith('Keep the outline as a plan the author can steer. Do not start writing prose from it unless asked.')).toBe(true);
    expect(withSkill(list, 'no-such-skill')).toEqual(list);
  });
});

describe('editing the segments of a chat', () => {
  afterEach(cleanup);
  function setup() {
    const saved: Conversation[] = [];
    const store = createFrameStore(quietFrameDeps({ storage: { saveConversation: async (c) => void saved.push(c), loadSettings: async () => DEFAULT_SETTINGS }, warn: () => undefined }));
    const chat: Conversation = { id: 'c', title: 'c', mode: 'single', folderId: 'f', messages: [{ id: 'q', role: 'user', content: 'Hi' }], createdAt: 1, updatedAt: 1 };
    store.set({ conversations: [chat], activeChatId: 'c' });
    const view = render(
      <>
        <PromptAnalysisSwitch store={store} chatId="c" />
        <CustomSegments store={store} chatId="c" />
      </>,
    );
    const sent = () => buildRequestMessages(store.state.conversations[0], { ...DEFAULT_SETTINGS, systemPrompt: '', minimalPrompt: true }, { anchorId: 'q', takesImages: true }).map((m) => m.content);
    return { store, view, saved, sent };
  }

  it('a new segment costs nothing until it is written and switched on; then it is sent and stored', async () => {
    const { store, view, saved, sent } = setup();
    expect(view.getByText('No custom segments yet in this chat.')).toBeTruthy();
    await act(async () => void fireEvent.click(view.getByText('＋ New segment')));
    await act(async () => void fireEvent.change(view.getByLabelText('Segment text'), { target: { value: 'Always answer in French.' } }));
    expect(view.container.querySelector('.segment-size')!.textContent).toBe('off');
    expect(sent()).toEqual(['Hi']);
    await act(async () => void fireEvent.click(view.getByTitle('Off — click to turn on')));
    expect(view.container.querySelector('.segment-size')!.textContent).toBe('~6 tok');
    expect(sent()).toEqual(['Always answer in French.', 'Hi']);
    expect(segmentsOf(saved.at(-1)!)).toEqual([{ id: expect.any(String), name: 'New segment', content: 'Always answer in French.', on: true }]);
    await act(async () => void fireEvent.click(view.getByTitle('Delete this segment')));
    expect(segmentsOf(store.state.conversations[0])).toEqual([]);
  });

  it('a skill picked from the list is added switched on', async () => {
    const { view, sent } = setup();
    await act(async () => void fireEvent.change(view.getByTitle('Insert a saved skill into this chat'), { target: { value: 'numbered-outline' } }));
    expect((view.getByLabelText('Segment name') as HTMLInputElement).value).toBe('Numbered story outline');
    expect(sent()[0]).toMatch(/^# Numbered story outline/);
  });

  it('the prompt-analysis switch is stored on the chat', async () => {
    const { store, view } = setup();
    await act(async () => void fireEvent.click(view.getByRole('checkbox')));
    expect(store.state.conversations[0].promptTransparency).toBe(true);
    await act(async () => void fireEvent.click(view.getByRole('checkbox')));
    expect(store.state.conversations[0].promptTransparency).toBe(false);
  });
});
