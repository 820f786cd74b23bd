// The composer's screenshot-shortcut field over a shell that refuses a chord
// or cannot report one; the real shell's answers are driven end to end.
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useFrame } from '../store/use-frame';
import { SET_CAPTURE_FAILED, useCaptureShortcut } from './capture-shortcut';
import ShortcutsPopover from './ShortcutsPopover';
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
  it('a change the shell refuses is reported behind its prefix, and the field keeps what was entered', async () => {
    shell({
      sidekick_status: async () => ({ hotkey: 'CommandOrControl+Alt+Shift+F9', hotkey_error: null, tray_error: null }),
      set_sidekick_hotkey: async (args) => Promise.reject((args as { chord: string }).chord ? 'unexpected' : 'a shortcut needs at least one key'),
    });
    const { store } = testStore([]);
    render(<Popover store={store} />);
    await act(async () => undefined);
    expect(capture().querySelector('.hotkey-capture')!.textContent).toBe('Ctrl+Shift+Alt+F9');
    expect(capture().textContent).toContain('captures every screen to the Sidekick');
    await act(async () => (capture().querySelector('.hotkey-clear') as HTMLButtonElement).click());
    await act(async () => undefined);
    expect(store.state.appError).toBe(`${SET_CAPTURE_FAILED}a shortcut needs at least one key`);
    expect(capture().querySelector('.hotkey-capture')!.textContent).toBe('None');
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
