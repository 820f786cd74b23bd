import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Conversation } from '../../storage/records';
import { createFrameStore } from '../../store/frame-store';
import { quietFrameDeps } from '../../store/testing/quiet-deps';
import { SettingsDialog } from '../settings/SettingsDialog';
import { CHATS_DIR_BUSY_TEXT } from '../settings/settings-draft';
import { SidePanelHost } from './SidePanelHost';
import { TopBar } from './TopBar';
import type { PanelRegistry } from '../../ui/panels';

afterEach(cleanup);

function makeStore(chats: Conversation[] = []) {
  const saved: unknown[] = [];
  const store = createFrameStore(quietFrameDeps({ storage: { saveSettings: async (s) => void saved.push(s) } }));
  store.set({ conversations: chats, appLoaded: true });
  return { store, saved };
}

const chat: Conversation = { id: 'c', title: 'C', mode: 'single', messages: [], createdAt: 1, updatedAt: 1 };

describe('panel buttons and the panel host', () => {
  const panels: PanelRegistry = {
    control: { title: () => 'Control Center — cache, cost and speed at a glance, plus every setting', content: () => <p>control body</p> },
    files: { title: () => 'Files — give this chat its own folder on disk', content: () => <p>files body</p>, live: () => true },
  };

  it('shows a button only for a panel that has content, Files only with a chat; its button toggles the panel', () => {
    const { store } = makeStore([chat]);
    render(
      <>
        <TopBar store={store} panels={panels} publishLive={() => undefined} />
        <SidePanelHost store={store} panels={panels} />
      </>,
    );
    const filesTitle = 'Files — give this chat its own folder on disk';
    expect(screen.queryByTitle(filesTitle)).toBeNull();
    expect(screen.queryByTitle(/^Artifacts/)).toBeNull();
    act(() => store.openChat('c'));
    expect(screen.getByTitle(filesTitle).className).toContain('live');

    const control = screen.getByTitle(/^Control Center/);
    fireEvent.click(control);
    const panel = screen.getByRole('complementary', { name: 'Control Center' });
    expect(within(panel).getByText('control body')).toBeTruthy();
    fireEvent.click(screen.getByTitle(filesTitle));
    expect(screen.getByRole('complementary', { name: 'Files' })).toBeTruthy();
    fireEvent.click(screen.getByTitle(filesTitle));
    expect(screen.queryByRole('complementary')).toBeNull();
    fireEvent.click(control);
    fireEvent.click(screen.getByRole('button', { name: 'Close panel' }));
    expect(store.state.sidePanel).toBeNull();
  });
});

describe('the Settings dialog', () => {
  const renderDialog = () => {
    const made = makeStore();
    act(() => made.store.setSettingsOpen(true));
    render(
      <SettingsDialog store={made.store} modelCall={async () => 'OK'} openRouterFetch={async () => fetch} openExternal={() => undefined} account={null} nativeShell={false} />,
    );
    return made;
  };

  it('closing without edits closes at once; with edits it asks, and Keep editing keeps the draft', () => {
    const { store } = renderDialog();
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(store.state.settingsOpen).toBe(false);

    act(() => store.setSettingsOpen(true));
    fireEvent.click(screen.getByRole('checkbox', { name: /Automatic chat titles/ }));
    expect(screen.getByText('Unsaved changes')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Close settings' }));
    expect(screen.getByText('Discard unsaved changes?')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Keep editing' }));
    expect(store.state.settingsOpen).toBe(true);
    expect(store.state.settingsDirty).toBe(true);
  });

  it('unticking web search stores "off", ticking it again "auto"', async () => {
    const { store } = renderDialog();
    act(() => void store.updateSettingsWith((s) => ({ ...s, webSearch: 'always' })));
    const box = await screen.findByRole('checkbox', { name: /Automatic web search/ });
    const save = screen.getByRole('button', { name: 'Save settings' });
    fireEvent.click(box);
    await act(async () => fireEvent.click(save));
    expect(store.state.settings.webSearch).toBe('off');
    expect(screen.getByText('Saved ✓')).toBeTruthy();
    fireEvent.click(box);
    await act(async () => fireEvent.click(save));
    expect(store.state.settings.webSearch).toBe('auto');
  });

  it('a new local file location is refused while a reply runs, and saved once none does', async () => {
    const { store } = makeStore();
    act(() => store.setSettingsOpen(true));
    render(<SettingsDialog store={store} modelCall={async () => 'OK'} openRouterFetch={async () => fetch} openExternal={() => undefined} account={null} nativeShell />);
    fireEvent.click(screen.getByRole('button', { name: 'Account' }));
    fireEvent.change(screen.getByPlaceholderText('Default app data folder'), { target: { value: '/home/me/chats' } });
    act(() => store.setGenerations('c', [{ id: 'g', status: 'streaming' }]));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Save settings' })));
    expect(screen.getByRole('alert').textContent).toBe(CHATS_DIR_BUSY_TEXT);
    expect(store.state.settings.chatsDir).toBe('');
    act(() => store.setGenerations('c', []));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Save settings' })));
    expect(store.state.settings.chatsDir).toBe('/home/me/chats');
  });

  it('with no usable provider the interview cannot generate and says so', () => {
    renderDialog();
    fireEvent.click(screen.getByRole('button', { name: 'Personalization' }));
    fireEvent.click(screen.getByRole('button', { name: 'Run the interview' }));
    expect(screen.getByText('Connect a provider to generate a note.')).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('e.g. terse and direct, or lush and descriptive…'), { target: { value: 'terse' } });
    expect((screen.getByRole('button', { name: 'Generate my note' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('the busy ticker', () => {
  it('counts from when the chat became busy across re-renders, publishing at once, every 1.5 s and once at the end', () => {
    vi.useFakeTimers();
    try {
      const published: number[] = [];
      const { store } = makeStore([chat]);
      act(() => store.openChat('c'));
      // A new publisher on every render, as the window hands it over.
      const Bar = () => <TopBar store={store} panels={{}} publishLive={() => void published.push(Date.now())} />;
      render(<Bar />);
      act(() => store.setGenerations('c', [{ id: 'g', status: 'streaming' }]));
      expect(published).toHaveLength(1);
      act(() => vi.advanceTimersByTime(3_050));
      expect(screen.getByTitle('Generation time').textContent).toBe('⏱ 3.0s');
      expect(published).toHaveLength(3);
      act(() => store.setGenerations('c', []));
      expect(published).toHaveLength(4);
      expect(screen.queryByTitle('Generation time')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
