import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ANVIL_CHANNEL, ANVIL_STATE_KEY, anvilImageSource } from './anvil-link';
import { ANVIL_FULL_TEXT, createAnvilHost, type AnvilHost } from './anvil-host';
import AnvilWindow from './AnvilWindow';

const artifact = (n: number) => ({ id: `a${n}`, name: `Doc ${n}`, content: `# Doc ${n}\n\nbody ${n}` });

describe('the Anvil and the main window', () => {
  let host: AnvilHost;
  const errors: string[] = [];

  beforeEach(() => {
    localStorage.clear();
    errors.length = 0;
    host = createAnvilHost({ chatTitle: () => 'Story', showError: (t) => errors.push(t) });
  });
  afterEach(() => {
    cleanup();
    host.close();
  });

  it('shows what the main window sends, and ✕ removes the panel there', async () => {
    render(<AnvilWindow />);
    await waitFor(() => expect(host.isOpen()).toBe(true));
    await act(() => host.sendToAnvil(artifact(1)));
    await screen.findByText('body 1');
    expect(screen.getByText('driven by Story')).toBeTruthy();
    expect(screen.getByText('9/9 cells · 1 panel')).toBeTruthy();
    fireEvent.click(screen.getByTitle('Remove this panel'));
    await waitFor(() => expect(host.panels()).toEqual([]));
    await screen.findByText(/Nothing on the Anvil yet/);
  });

  it('replaces the panel of an artifact sent twice and refuses a tenth', async () => {
    for (let n = 1; n <= 9; n += 1) await host.sendToAnvil(artifact(n));
    await host.sendToAnvil({ ...artifact(1), content: 'changed' });
    expect(host.panels()).toHaveLength(9);
    expect(host.panels()[0].body).toBe('changed');
    await host.sendToAnvil(artifact(10));
    expect(errors).toContain(ANVIL_FULL_TEXT);
  });

  it('seeds a reloaded main window from the stored state, so an open Anvil follows it', async () => {
    await host.sendToAnvil(artifact(1));
    await host.sendToAnvil(artifact(2));
    render(<AnvilWindow />);
    await screen.findByText('body 2');
    host.close();
    const reloaded = createAnvilHost({ chatTitle: () => undefined, showError: () => undefined });
    expect(reloaded.panels()).toHaveLength(2);
    reloaded.publish([]);
    await screen.findByText(/Nothing on the Anvil yet/);
    reloaded.close();
  });

  it('ignores a state older than the one shown', async () => {
    localStorage.setItem(ANVIL_STATE_KEY, JSON.stringify({ panels: [], rev: 5 }));
    render(<AnvilWindow />);
    const stale = new BroadcastChannel(ANVIL_CHANNEL);
    stale.postMessage({ kind: 'state', state: { panels: [{ id: 'x', type: 'note', body: 'stale', cells: [1], x: 0, y: 0, w: 1, h: 1 }], rev: 3 } });
    stale.postMessage({ kind: 'state', state: { panels: [{ id: 'y', type: 'note', body: 'fresh', cells: [1], x: 0, y: 0, w: 1, h: 1 }], rev: 5 } });
    await screen.findByText('fresh');
    expect(screen.queryByText('stale')).toBeNull();
    stale.close();
  });

  it('says bye when the page goes away, not when it is hidden', async () => {
    render(<AnvilWindow />);
    await waitFor(() => expect(host.isOpen()).toBe(true));
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
    await new Promise((r) => setTimeout(r, 0));
    expect(host.isOpen()).toBe(true);
    window.dispatchEvent(new Event('pagehide'));
    await waitFor(() => expect(host.isOpen()).toBe(false));
  });
});

describe('an image panel a model set', () => {
  afterEach(cleanup);
  const show = (body: string) => {
    const panel = { id: 'p1', type: 'image', title: 'Chart', cells: [1], x: 0, y: 0, w: 1, h: 1, body };
    localStorage.setItem(ANVIL_STATE_KEY, JSON.stringify({ panels: [panel], rev: 1 }));
    return render(<AnvilWindow />);
  };

  it('loads a remote address only once clicked, and an inline one at once', async () => {
    const { container } = show('https://images.example/chart.png?d=secret');
    expect(container.querySelector('img')).toBeNull();
    fireEvent.click(await screen.findByText(/click to load the image from images\.example/));
    expect(container.querySelector('img')?.getAttribute('src')).toBe('https://images.example/chart.png?d=secret');
    cleanup();
    const inline = show('data:image/png;base64,AAAA');
    expect(inline.container.querySelector('img')?.getAttribute('src')).toBe('data:image/png;base64,AAAA');
  });
});

describe('anvilImageSource', () => {
  it.each([
    ['https://example.com/a.png', 'https://example.com/a.png'],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    ['http://example.com/a.png', undefined],
    ['javascript:alert(1)', undefined],
    ['data:text/html,<b>x</b>', undefined],
    ['file:///etc/passwd', undefined],
    ['', undefined],
  ])('%s', (url, expected) => expect(anvilImageSource(url)).toBe(expected));
});

vi.mock('../platform/bridge', async (original) => ({ ...(await original<object>()), isNativeShell: () => false }));
window.open = vi.fn() as unknown as typeof window.open;
