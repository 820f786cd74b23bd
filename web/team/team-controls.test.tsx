// The swarm button, its menu, Call In and the status line in a real store.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { Conversation } from '../storage/records';
import { createChatRoad } from '../chat/generation/chat-road';
import { useFakeProviders } from '../providers/test-fakes';
import { TEST_SETTINGS, modelCalls, testChat, testStore } from '../chat/test-store';
import { openTeamRuns } from './team-runs';
import { TeamComposerControls, TeamStatusLine } from './TeamControls';

const { openrouter } = useFakeProviders('openrouter');
afterEach(cleanup);

function setup(swarm: Record<string, unknown> | undefined, chat: Partial<Conversation> = {}) {
  const t = testStore([testChat('c1', chat)], { ...TEST_SETTINGS, ...(swarm ? { swarm } : {}), advancedCallIn: { model: 'z-ai/glm-5.3', messageCount: 6 } });
  const runs = openTeamRuns(t.store, { streamChatCompletion: modelCalls.streamChatCompletion });
  render(
    <>
      <TeamStatusLine store={t.store} />
      <TeamComposerControls store={t.store} chat={t.current()} describing={false} />
    </>,
  );
  const openMenu = () => fireEvent.click(screen.getByTitle(/Click to change\.|Up to \$0\.25/));
  const choose = (name: RegExp) => fireEvent.click(screen.getByRole('button', { name }));
  return { ...t, runs, openMenu, choose };
}

const ready = { model: 'z-ai/glm-5.3', host: 'StreamLake' };

describe('swarm menu', () => {
  it('a stored 12 reads as Turbo 3; the title names the writer count', () => {
    const t = setup({ mode: 'turbo', turbo: { ...ready, workers: 12 } });
    expect(screen.getByTitle('Execution: turbo — this message uses 3 low-reasoning writers. Click to change.').textContent).toContain('turbo');
    t.openMenu();
    expect(screen.getByRole('button', { name: /^Turbo 3$/ }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('button', { name: /^Turbo 6$/ }).getAttribute('aria-pressed')).toBe('false');
  });

  it('Single switches a dual chat back; Smart Value leaves Multitask alone; Turbo writes its size and model', async () => {
    const t = setup(undefined, { mode: 'dual', zaruRoruOn: true });
    t.openMenu();
    t.choose(/^Smart Value/);
    await waitFor(() => expect(t.store.state.settings.swarm).toMatchObject({ mode: 'value' }));
    expect(t.current()).toMatchObject({ mode: 'dual', zaruRoruOn: true });
    t.openMenu();
    t.choose(/^Single/);
    await waitFor(() => expect(t.current()).toMatchObject({ mode: 'single', zaruRoruOn: false }));
    expect(t.store.state.settings.swarm).toMatchObject({ mode: null, turbo: { model: 'z-ai/glm-5.2', workers: 3 } });
  });

  it('Turbo 6 with a model at the default price is unavailable, with the reason, before it is picked; with Flash it is offered', async () => {
    const t = setup({ mode: null, turbo: ready });
    t.openMenu();
    const six = screen.getByRole('button', { name: /^Turbo 6$/ }) as HTMLButtonElement;
    const reason = 'Turbo 6 is unavailable with this model: 6 writers reserve $0.106 before they start, over the $0.10 budget. Use Turbo 3, or GLM 5.3 Flash for 6 writers.';
    expect(six.disabled).toBe(true);
    expect(six.title).toBe(reason);
    expect(screen.getByText(reason)).toBeTruthy();
    expect((screen.getByRole('button', { name: /^Turbo 3$/ }) as HTMLButtonElement).disabled).toBe(false);
    cleanup();
    setup({ mode: null, turbo: { model: 'z-ai/glm-5.3-flash', host: 'StreamLake' } }).openMenu();
    expect((screen.getByRole('button', { name: /^Turbo 6$/ }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('an unready Turbo or Smart opens the side panel instead', () => {
    const t = setup({ mode: null, turbo: { model: 'z-ai/glm-5.3', host: '' }, smart: { panel: ['z-ai/glm-5.3', 'z-ai/glm-5.3', 'z-ai/glm-5.3'] } });
    t.openMenu();
    expect(screen.getByText('Turbo needs setup · choose either size to configure')).toBeTruthy();
    t.choose(/^Turbo 3$/);
    expect(t.store.state.sidePanel).toBe('swarm');
    expect(t.store.state.settings.swarm).toMatchObject({ mode: null });
    t.store.setSidePanel(null);
    t.openMenu();
    t.choose(/^Smart— preview/);
    expect(t.store.state.sidePanel).toBe('swarm');
  });

  it('only one help text is open at a time and none when the menu reopens', () => {
    const t = setup(undefined);
    t.openMenu();
    fireEvent.click(screen.getByLabelText('About Single'));
    fireEvent.click(screen.getByLabelText('About Smart'));
    expect(screen.queryByText(/^One assistant answers your request/)).toBeNull();
    expect(screen.getByText(/^Three models answer independently/)).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Close swarm menu'));
    t.openMenu();
    expect(screen.queryByText(/^Three models answer independently/)).toBeNull();
  });
});

describe('Multitask with no chat open', () => {
  /** The quick home or the DuveZoviz empty state, with the menu mounted for no chat. */
  function home(quick: boolean) {
    const t = testStore([testChat('c1')], { ...TEST_SETTINGS, model: 'z-ai/glm-5.2' });
    if (quick) t.store.goQuickHome();
    else t.store.set({ activeChatId: null, quickHomeIntent: false });
    openTeamRuns(t.store, { streamChatCompletion: modelCalls.streamChatCompletion });
    render(<TeamComposerControls store={t.store} chat={undefined} describing={false} />);
    const pressed = (name: RegExp) => {
      fireEvent.click(screen.getByTitle(/Click to change\./));
      const on = screen.getByRole('button', { name }).getAttribute('aria-pressed') === 'true';
      fireEvent.click(screen.getByLabelText('Close swarm menu'));
      return on;
    };
    const firstSend = async () => {
      const road = createChatRoad(t.store, { streamChatCompletion: modelCalls.streamChatCompletion, deviceId: () => 'device-1' });
      const sent = road.sendFromComposer({ text: 'Hello' });
      await road.idle();
      return t.store.state.conversations.find((c) => c.id === (sent as { chatId: string }).chatId)!;
    };
    return { ...t, pressed, firstSend };
  }

  it.each([
    ['quick home, untouched', true, undefined, { quick: true, mode: 'single', zaruRoruOn: false }],
    ['quick home, Multitask chosen', true, 'Multitask', { quick: true, mode: 'dual', zaruRoruOn: true }],
    ['DuveZoviz home, untouched', false, undefined, { mode: 'dual' }],
    ['DuveZoviz home, Single chosen', false, 'Single', { mode: 'single', zaruRoruOn: false }],
  ] as const)('%s: the menu shows it and the first send makes that chat', async (_name, quick, choice, made) => {
    const t = home(quick);
    if (choice) {
      fireEvent.click(screen.getByTitle(/Click to change\./));
      fireEvent.click(screen.getByRole('button', { name: new RegExp(`^${choice}`) }));
    }
    const dual = made.mode === 'dual';
    expect([t.pressed(/^Multitask/), t.pressed(/^Single/)]).toEqual([dual, !dual]);
    const chat = await t.firstSend();
    expect(chat).toMatchObject(made);
    expect(chat.quick === true).toBe(quick);
    if (!('zaruRoruOn' in made)) expect(chat.zaruRoruOn).not.toBe(false);
  });

  it('the kept choice is forgotten once another chat or home is shown', async () => {
    const t = home(true);
    fireEvent.click(screen.getByTitle(/Click to change\./));
    fireEvent.click(screen.getByRole('button', { name: /^Multitask/ }));
    expect(t.pressed(/^Multitask/)).toBe(true);
    act(() => t.store.openChat('c1'));
    act(() => t.store.goQuickHome());
    expect(t.pressed(/^Multitask/)).toBe(false);
    expect(await t.firstSend()).toMatchObject({ quick: true, mode: 'single' });
  });
});

describe('call in and the status line', () => {
  it('arming clears the mode; choosing a mode disarms', async () => {
    const t = setup({ mode: 'smart' });
    fireEvent.click(screen.getByTitle('Advanced Call In — send your next message to a specialist'));
    await waitFor(() => expect(t.store.state.settings.swarm).toMatchObject({ mode: null }));
    expect(screen.getByTitle('Call In is on for your next message. Click to turn it off.').getAttribute('aria-pressed')).toBe('true');
    t.openMenu();
    t.choose(/^Smart Value/);
    await waitFor(() => expect(screen.getByTitle('Advanced Call In — send your next message to a specialist').getAttribute('aria-pressed')).toBe('false'));
  });

  it('a running Turbo shows its status with "Stop Turbo", which stops it; Call In is disabled meanwhile', async () => {
    await openrouter.configure({ rules: [{ system: 'assigned portion', text: 'x', hold: true }] });
    const t = setup({ mode: 'turbo', turbo: { ...ready, workers: 3 } });
    act(() => void t.runs.route({ text: 'go', images: [], docs: [] }));
    await screen.findByText('Turbo · writing 0/3…');
    expect((screen.getByTitle('Advanced Call In — send your next message to a specialist') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Stop Turbo' }));
    await waitFor(() => expect(screen.queryByRole('status')).toBeNull());
    expect(t.current().messages.at(-1)!.content).toContain('Could not finish: Stopped by you');
    await fetch(`${openrouter.base}/__release`, { method: 'POST' });
  });
});
