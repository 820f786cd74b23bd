import { afterEach, expect, it } from 'vitest';
import { openShotPreview, openSidekick } from './sidekick-windows';

interface Call {
  name: string;
  args: Record<string, unknown>;
}

const monitor150 = {
  name: 'DP-1',
  position: { x: 0, y: 0 },
  size: { width: 1920, height: 1080 },
  work_area: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } },
  scale_factor: 1.5,
};

function nativeShell(answer: (name: string) => unknown) {
  const calls: Call[] = [];
  window.__LQ_NATIVE__ = {
    invoke: async (name: string, args?: unknown) => {
      calls.push({ name, args: (args ?? {}) as Record<string, unknown> });
      const value = answer(name);
      if (value instanceof Error) throw value;
      return value ?? null;
    },
    listen: () => () => {},
  };
  return (name: string) => calls.filter((c) => c.name === name);
}

afterEach(() => {
  delete window.__LQ_NATIVE__;
});

it('creates the shelf at the bottom right of a 150 % work area for two screens', async () => {
  const calls = nativeShell((name) => {
    if (name === 'plugin:window|get_all_windows') return ['main'];
    if (name === 'list_screens') return [{}, {}];
    if (name === 'plugin:window|current_monitor') return monitor150;
    if (name === 'plugin:window|outer_size') return { width: 570, height: 111 };
    return null;
  });
  await openSidekick();
  const { label, options } = calls('plugin:webview|create_webview_window')[0]!.args as { label: string; options: Record<string, unknown> };
  expect(label).toBe('sidekick');
  expect(options).toMatchObject({
    url: '/sidekick.html', title: 'Quarn Capture', decorations: false, resizable: false, maximizable: false,
    width: 380, height: 74, minWidth: 36, minHeight: 74, alwaysOnTop: true, skipTaskbar: true,
  });
  expect(options.x).toBeCloseTo((1920 - 570 - 12) / 1.5);
  expect(options.y).toBeCloseTo((1040 - 111 - 12) / 1.5);
  expect(calls('plugin:window|set_position')[0]!.args).toMatchObject({ label: 'sidekick', value: { type: 'physical', x: 1338, y: 917 } });
});

it('falls back to three screens and the centre when nothing can be read', async () => {
  const calls = nativeShell((name) => {
    if (name === 'plugin:window|get_all_windows') return ['main'];
    if (name.startsWith('plugin:webview')) return null;
    return new Error('unreadable');
  });
  await openSidekick();
  const { options } = calls('plugin:webview|create_webview_window')[0]!.args as { options: Record<string, unknown> };
  expect(options).toMatchObject({ width: 498, center: true });
  expect(options.x).toBeUndefined();
});

it('reuses a shelf that exists: shown, focused and told to capture afresh', async () => {
  const calls = nativeShell((name) => (name === 'plugin:window|get_all_windows' ? ['main', 'sidekick'] : null));
  await openSidekick();
  expect(calls('plugin:webview|create_webview_window')).toHaveLength(0);
  expect(calls('plugin:window|show')[0]!.args).toMatchObject({ label: 'sidekick' });
  expect(calls('plugin:window|set_focus')).toHaveLength(1);
  expect(calls('plugin:event|emit')[0]!.args).toEqual({ event: 'sidekick://fresh', payload: null });
});

it('opens one preview for a shot, sized to its work area, with the shot in its address', async () => {
  const calls = nativeShell((name) => {
    if (name === 'plugin:window|get_all_windows') return ['main', 'sidekick', 'sidekick-preview'];
    if (name === 'plugin:window|current_monitor') return { ...monitor150, work_area: { position: { x: 0, y: 0 }, size: { width: 1024, height: 600 } }, scale_factor: 1 };
    return null;
  });
  await openShotPreview({ path: '/d/shots/shot-1 a.jpg', thumb: '', icon: null, width: 3840, height: 1080, at: 1, screen: 0, screen_name: null });
  expect(calls('plugin:window|close')[0]!.args).toMatchObject({ label: 'sidekick-preview' });
  const { label, options } = calls('plugin:webview|create_webview_window')[0]!.args as { label: string; options: Record<string, unknown> };
  expect(label).toBe('sidekick-preview');
  expect(options).toMatchObject({
    url: '/sidekick.html?shot=%2Fd%2Fshots%2Fshot-1%20a.jpg&name=', title: 'Capture', width: 839, height: 274, center: true,
  });
});

it('rejects with the shell\'s reason when the window cannot be made', async () => {
  nativeShell((name) => {
    if (name === 'plugin:window|get_all_windows' || name === 'list_screens') return [];
    if (name === 'plugin:webview|create_webview_window') return new Error('a window with the label sidekick already exists');
    return null;
  });
  await expect(openSidekick()).rejects.toThrow('a window with the label sidekick already exists');
});
