import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { COLD_LOG_KEY, createCacheNotes, createTraceBook } from '../store/cache-records';
import { openChatRoad } from '../chat/generation/window-road';
import { teamRunsOf } from '../team/team-runs';
import { TEST_SETTINGS, testChat, testStore } from '../chat/test-store';
import type { Artifact } from '../storage/artifact-rules';
import type { Message } from '../storage/records';
import { ControlCenter } from './ControlCenter';
import { LastReply } from './ReplyPanels';
import { windowChatOf } from '../chat/generation/window-road';
import { releaseStreams } from '../chat/test-store';
import { useFakeProviders } from '../providers/test-fakes';
import { registerTeamPanel, registerTeamRuns } from '../team/register';

const { openrouter } = useFakeProviders('openrouter');

afterEach(() => {
  cleanup();
  localStorage.clear();
});

const message = (id: string, role: Message['role']): Message => ({ id, role, content: id });

function open(messages: Message[], settings = TEST_SETTINGS, artifacts?: Artifact[]) {
  const t = testStore([testChat('c', { messages, ...(artifacts ? { artifacts } : {}) })], settings);
  openChatRoad(t.store, () => undefined, {
    traces: createTraceBook({ load: async () => ({}), save: async () => undefined, logEvent: () => undefined }),
    cacheNotes: createCacheNotes(localStorage),
    scopeLog: { load: async () => '', save: async () => undefined },
  });
  const view = render(<ControlCenter store={t.store} chat={t.current()} />);
  return { ...t, view };
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('Control Center controls', () => {
  it('number fields store by their rules; typing into the warning number leaves its check box alone', async () => {
    const { store } = open([]);
    const pct = screen.getByLabelText('Warning percentage') as HTMLInputElement;
    await act(async () => {
      fireEvent.click(pct);
      fireEvent.change(pct, { target: { value: '120' } });
    });
    expect(store.state.settings.contextWarnPct).toBe(95);
    expect(store.state.settings.contextWarnEnabled).toBe(true);
    await act(async () => fireEvent.change(pct, { target: { value: '' } }));
    expect(store.state.settings.contextWarnPct).toBe(50);
    await act(async () => fireEvent.change(screen.getByLabelText('0–100k tokens'), { target: { value: '0' } }));
    expect(store.state.settings.keepWarmTier1Min).toBe(15);
  });

  it('"Reset to 0" is disabled at 0 / 0 and zeroes both keep counts', async () => {
    const { store } = open([]);
    expect(button('Reset to 0').disabled).toBe(true);
    await act(async () => fireEvent.change(screen.getByLabelText('Users'), { target: { value: '3' } }));
    expect(button('Reset to 0').disabled).toBe(false);
    await act(async () => fireEvent.click(button('Reset to 0')));
    expect([store.state.settings.keepLastAi, store.state.settings.keepLastUser]).toEqual([0, 0]);
  });

  it('compaction waits for two messages and for the chat to be idle', async () => {
    const { store, view } = open([message('u', 'user')]);
    expect(button('⌁ Compact').disabled).toBe(true);
    const chat = { ...store.state.conversations[0], messages: [message('u', 'user'), message('a', 'assistant')] };
    await act(async () => store.set({ conversations: [chat] }));
    view.rerender(<ControlCenter store={store} chat={chat} />);
    expect(button('⌁ Compact').disabled).toBe(false);
    await act(async () => store.setGenerations('c', [{ id: 'g', status: 'streaming', startedAt: Date.now() }]));
    expect([button('⌁ Compact').disabled, button('⌁ Clean compact').disabled]).toEqual([true, true]);
  });

  it('Consolidate is offered only for a chat with a compiled codex, and waits like the other steps', async () => {
    const two = [message('u', 'user'), message('a', 'assistant')];
    open(two);
    expect(button('⤵ Convert chat to artifact').disabled).toBe(false);
    expect(screen.queryByRole('button', { name: '✦ Consolidate' })).toBeNull();
    cleanup();
    const { store } = open(two, TEST_SETTINGS, [{ id: 'k', name: 'Codex', content: 'canon', compiled: true }]);
    expect(button('✦ Consolidate').disabled).toBe(false);
    await act(async () => store.setGenerations('c', [{ id: 'g', status: 'streaming', startedAt: Date.now() }]));
    expect([button('✦ Consolidate').disabled, button('⤵ Convert chat to artifact').disabled]).toEqual([true, true]);
  });

  it('"View system prompt" shows the prompt analysis in the panel until it is closed', async () => {
    open([message('u', 'user')]);
    await act(async () => fireEvent.click(button('View system prompt')));
    expect(screen.getByRole('region', { name: 'System prompt' })).toBeTruthy();
    await act(async () => fireEvent.click(button('Close')));
    expect(screen.getByText(/Deep config/)).toBeTruthy();
  });

  it('Clear empties the cold log and removes its key', async () => {
    localStorage.setItem(COLD_LOG_KEY, JSON.stringify([{ ts: Date.now(), kind: 'suspected', detail: 'missed it', chatId: 'c', chatTitle: 'New chat' }]));
    open([]);
    expect(screen.getByText('missed it')).toBeTruthy();
    await act(async () => fireEvent.click(button('Clear')));
    expect(localStorage.getItem(COLD_LOG_KEY)).toBeNull();
    expect(screen.getByText('No cold-cache events recorded yet.')).toBeTruthy();
  });
});

describe('the last reply\'s state line', () => {
  it('says "writing" while a Turbo run of the window\'s send road writes, and "idle" once it is stopped', async () => {
    // The road opens the team's runs and the dashboard reads them once the team is registered, as the app does.
    registerTeamRuns();
    registerTeamPanel();
    await openrouter.configure({ rules: [{ system: 'assigned portion', text: 'x', hold: true }] });
    const swarm = { mode: 'turbo', turbo: { model: 'z-ai/glm-5.3', host: 'StreamLake', workers: 3 } };
    const { store } = open([message('u', 'user'), message('a', 'assistant')], { ...TEST_SETTINGS, swarm });
    const state = () => document.querySelector('.cc-last .cc-state')?.textContent;
    expect(state()).toBe('idle');
    const route = windowChatOf(store)!.route!;
    act(() => void route.take({ text: 'go', images: [], docs: [], web: false, plan: false, doc: false, stillWriting: () => false }));
    await waitFor(() => expect(state()).toBe('🟢 writing'));
    act(() => teamRunsOf(store)!.stop('turbo'));
    await waitFor(() => expect(state()).toBe('idle'));
    await releaseStreams(openrouter);
  });

  it.each([
    [true, true, '🟢 writing', 'Parallel writers are running; figures update as sections finish.'],
    [false, true, '🟢 generating — numbers below are the previous reply', "A new reply is streaming — these are still the PREVIOUS reply's numbers, and they'll be replaced when it finishes."],
    [false, false, 'idle', 'Nothing in flight, so these figures are current as of the last completed reply.'],
  ])('writers running %s, generating %s: %s', (writing, generating, text, tip) => {
    render(<LastReply turbo writing={writing} generating={generating} rows={[]} />);
    const state = document.querySelector('.cc-state')!;
    expect([state.textContent, state.getAttribute('title')]).toEqual([text, tip]);
  });
});
