import { afterEach, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import SidekickWindow from './SidekickWindow';
import type { Shot } from './shelf';

const shot = (screen: number, at: number): Shot => ({
  path: `/data/shots/shot-${at}-${screen}.jpg`,
  thumb: `data:image/jpeg;base64,${screen}`,
  icon: `/data/shots/drag-${screen}.jpg`,
  width: 1920,
  height: 1080,
  at,
  screen,
  screen_name: `Screen ${screen}`,
});

interface Call {
  name: string;
  args: Record<string, unknown>;
}

/** The shell as the shelf sees it: answers per command, events it can fire. */
function nativeShell(answer: (name: string, args: Record<string, unknown>) => unknown) {
  const calls: Call[] = [];
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  window.__LQ_NATIVE__ = {
    invoke: async (name: string, args?: unknown) => {
      const a = (args ?? {}) as Record<string, unknown>;
      calls.push({ name, args: a });
      const value = answer(name, a);
      if (value instanceof Error) throw value;
      return value ?? null;
    },
    listen: (event, handler) => {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
      return () => handlers.get(event)!.delete(handler);
    },
  };
  const fire = (event: string, payload: unknown = null) =>
    act(() => handlers.get(event)?.forEach((h) => h(payload)));
  const named = (name: string) => calls.filter((c) => c.name === name);
  return { calls, fire, named };
}

const windowAnswers = (name: string) => {
  if (name === 'plugin:window|scale_factor') return 1;
  if (name === 'plugin:window|outer_size') return { width: 380, height: 74 };
  if (name === 'plugin:window|outer_position') return { x: 100, y: 100 };
  if (name === 'list_screens') return [{}, {}];
  return null;
};

const thumbs = () => [...document.querySelectorAll<HTMLImageElement>('.sk-shot img')];

afterEach(() => {
  cleanup();
  delete window.__LQ_NATIVE__;
});

it('starts by logging, shielding itself and capturing, then follows the native events', async () => {
  const shell = nativeShell((name) => (name === 'sidekick_capture_all' ? [shot(0, 1), shot(1, 2)] : windowAnswers(name)));
  render(<SidekickWindow />);
  await waitFor(() => expect(thumbs()).toHaveLength(2));
  const start = shell.calls.map((c) => c.name).filter((n) => !n.startsWith('plugin:') && n !== 'list_screens');
  expect(start).toEqual(['sidekick_log_line', 'sidekick_ready', 'sidekick_shield', 'sidekick_capture_all']);
  expect(shell.named('sidekick_log_line')[0]!.args).toEqual({ line: 'SidekickWindow mounted' });
  expect(shell.named('sidekick_shield')[0]!.args).toEqual({ hide: true });
  expect(shell.named('sidekick_capture_all')[0]!.args).toEqual({ hideLabel: 'sidekick' });

  // Select screen 1, then a list without it arrives.
  fireEvent.click(thumbs()[1]!);
  expect(thumbs()[1]!.title).toBe('Screen 1. Selected. Click to deselect.');
  await shell.fire('sidekick://shots', [shot(0, 3)]);
  expect(thumbs()).toHaveLength(1);
  await shell.fire('sidekick://shots', [shot(0, 4), shot(1, 4)]);
  expect(thumbs()[1]!.title).toBe('Screen 1. Drag me out. Click to select it, to drag several at once.');

  await shell.fire('sidekick://error', 'no screen could be captured');
  expect(document.querySelector('.sk-error')?.textContent).toBe('no screen could be captured');
  expect(thumbs()).toHaveLength(2);

  await shell.fire('sidekick://fresh');
  await waitFor(() => expect(shell.named('sidekick_capture_all')).toHaveLength(2));
  expect(shell.named('sidekick_shield').at(-1)!.args).toEqual({ hide: true });
});

it('drags every selected capture in list order, with the drag icon of the one pressed', async () => {
  const shots = [shot(0, 1), shot(1, 1), shot(2, 1)];
  const shell = nativeShell((name) => (name === 'sidekick_capture_all' ? shots : windowAnswers(name)));
  render(<SidekickWindow />);
  await waitFor(() => expect(thumbs()).toHaveLength(3));
  const [a, , c] = thumbs();
  fireEvent.click(c!);
  fireEvent.click(a!);
  expect(c!.title).toBe('Screen 2. Selected. Dragging takes all 2 selected screens. Click to deselect.');
  expect(screen.getAllByTitle('Dragging this takes all 2 selected screens')).toHaveLength(2);
  fireEvent.dragStart(c!);
  await waitFor(() => expect(shell.named('plugin:drag|start_drag')).toHaveLength(1));
  expect(shell.named('plugin:drag|start_drag')[0]!.args).toEqual({
    items: [shots[0]!.path, shots[2]!.path],
    icon: shots[2]!.icon,
  });
});

it('keeps the toggle and takes no capture when shielding fails', async () => {
  let refuse = false;
  const shell = nativeShell((name) => {
    if (name === 'sidekick_shield' && refuse) return new Error('no');
    if (name === 'sidekick_capture_all') return [shot(0, 1)];
    return windowAnswers(name);
  });
  render(<SidekickWindow />);
  // A toggle: its state is pressed or not, its name the words alone.
  const toggle = await screen.findByRole('button', { name: 'Capture in shot' });
  expect(toggle.textContent).toBe('☐ Capture in shot');
  expect(toggle.getAttribute('aria-pressed')).toBe('false');
  await waitFor(() => expect(shell.named('sidekick_capture_all')).toHaveLength(1));
  expect(toggle.title).toBe('This window is left OUT of captures. Click to include it.');

  fireEvent.click(toggle);
  await waitFor(() => expect(shell.named('sidekick_capture_all')).toHaveLength(2));
  expect(shell.named('sidekick_shield').at(-1)!.args).toEqual({ hide: false });
  expect(toggle.textContent).toBe('☑ Capture in shot');
  expect(toggle.getAttribute('aria-pressed')).toBe('true');

  refuse = true;
  fireEvent.click(toggle);
  await waitFor(() => expect(toggle.textContent).toBe('☑ Capture in shot'));
  await waitFor(() => expect(shell.named('sidekick_shield')).toHaveLength(3));
  expect(shell.named('sidekick_capture_all')).toHaveLength(2);
});

it('makes no native call in a browser and shows no captures', () => {
  render(<SidekickWindow />);
  expect(thumbs()).toHaveLength(0);
  expect(screen.getByText('Capture')).toBeTruthy();
});
