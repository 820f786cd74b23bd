// The composer's screenshot-shortcut field over a shell that refuses a chord
// or cannot report one; the real shell's answers are driven end to end.
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useFrame } from '../store/use-frame';
import { SET_CAPTURE_FAILED, useCaptureShortcut } from './capture-shortcut';
import ShortcutsPopover from './ShortcutsPopover';
import { NO_SYSTEM_KEY } from './hotkeys';
import { testStore } from './test-store';

afterEach(() => {
  cleanup();
  delete window.__LQ_NATIVE__;
});

function shell(answers: Record<string, (args: unknown) => Promise<unknown>>) {
  window.__LQ_NATIVE__ = { invoke: (name, args) => answers[name]?.(args) ?? Promise.reject(new Error(`no ${name}`)), listen: () => () => undefined };
}

function Popover({ store }: { store: ReturnType<typeof testStore>['store'] }) {
  useFrame(store);
  const capture = useCaptureShortcut(store);
  return <ShortcutsPopover {...capture} holdKey="F4" toggleKey="Ctrl+Shift+D" onChangeHold={() => undefined} onChangeToggle={() => undefined} onClose={() => undefined} />;
}

const capture = () => screen.getByText('Take a screenshot').closest('.hotkey-field')!;

describe('the screenshot shortcut field', () => {
  it('names the pressed keys as the shell reads them, and shows what the shell answers it holds', async () => {
    const asked: string[] = [];
    shell({
      sidekick_status: async () => ({ hotkey: 'CommandOrControl+Alt+Shift+F9', hotkey_error: null, tray_error: null }),
      set_sidekick_hotkey: async (args) => {
        const { chord } = args as { chord: string };
        asked.push(chord);
        return { hotkey: chord, hotkey_error: null, tray_error: null };
      },
    });
    const { store } = testStore([]);
    render(<Popover store={store} />);
    await act(async () => undefined);
    expect(capture().querySelector('.hotkey-capture')!.textContent).toBe('Ctrl+Shift+Alt+F9');
    for (const [key, code, mods, chord] of [
      ['!', 'Digit1', { ctrlKey: true, shiftKey: true }, 'Ctrl+Shift+1'],
      ['=', 'Equal', { ctrlKey: true }, 'Ctrl+Equal'],
      [',', 'Comma', { ctrlKey: true, altKey: true }, 'Ctrl+Alt+Comma'],
      ['ArrowUp', 'ArrowUp', { ctrlKey: true, altKey: true }, 'Ctrl+Alt+Up'],
    ] as const) {
      await act(async () => (capture().querySelector('.hotkey-capture') as HTMLButtonElement).click());
      await act(async () => void window.dispatchEvent(new KeyboardEvent('keydown', { key, code, ...mods })));
      await act(async () => undefined);
      expect(asked.at(-1)).toBe(chord);
      expect(capture().querySelector('.hotkey-capture')!.textContent).toBe(chord);
    }
    // The shell always holds one: there is no way to clear it here.
    expect(capture().querySelector('.hotkey-clear')).toBeNull();
  });

  it('a change the shell refuses is reported behind its prefix, and the field keeps the chord still in force', async () => {
    shell({
      sidekick_status: async () => ({ hotkey: 'CommandOrControl+Alt+Shift+F9', hotkey_error: null, tray_error: null }),
      set_sidekick_hotkey: async () => Promise.reject('"Ctrl+F8" could not be registered'),
    });
    const { store } = testStore([]);
    render(<Popover store={store} />);
    await act(async () => undefined);
    await act(async () => (capture().querySelector('.hotkey-capture') as HTMLButtonElement).click());
    await act(async () => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F8', code: 'F8', ctrlKey: true })));
    await act(async () => undefined);
    expect(store.state.appError).toBe(`${SET_CAPTURE_FAILED}"Ctrl+F8" could not be registered`);
    expect(capture().querySelector('.hotkey-capture')!.textContent).toBe('Ctrl+Shift+Alt+F9');
  });

  it('a key the shell cannot grab is refused in the field, which keeps listening', async () => {
    const asked: string[] = [];
    shell({
      sidekick_status: async () => ({ hotkey: 'Ctrl+F8', hotkey_error: null, tray_error: null }),
      set_sidekick_hotkey: async (args) => void asked.push((args as { chord: string }).chord),
    });
    const { store } = testStore([]);
    render(<Popover store={store} />);
    await act(async () => undefined);
    await act(async () => (capture().querySelector('.hotkey-capture') as HTMLButtonElement).click());
    await act(async () => void window.dispatchEvent(new KeyboardEvent('keydown', { key: '5', code: 'Numpad5', ctrlKey: true })));
    expect(capture().querySelector('[role=alert]')!.textContent).toBe(NO_SYSTEM_KEY);
    expect(capture().querySelector('.hotkey-capture')!.textContent).toBe('Press keys…');
    expect(asked).toEqual([]);
  });

  it('a status the shell cannot give is logged, and the field asks for a chord', async () => {
    shell({ sidekick_status: async () => Promise.reject('status lock poisoned') });
    const { store, events } = testStore([]);
    render(<Popover store={store} />);
    await act(async () => undefined);
    expect(events('capture_hotkey_unknown')).toEqual(['status lock poisoned']);
    expect(capture().textContent).toContain('not reported by the app shell — set one here to fix it.');
  });

  it('is absent outside the desktop shell', () => {
    const { store } = testStore([]);
    render(<Popover store={store} />);
    expect(screen.queryByText('Take a screenshot')).toBeNull();
  });
});
