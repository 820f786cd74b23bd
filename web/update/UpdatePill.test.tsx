import { afterEach, expect, it } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { TopBarUpdate, UpdateEscape, UpdateProvider } from './UpdatePill';

// The native shell as the page sees it: the injected bridge object.
function nativeShell(answers: Record<string, unknown>) {
  window.__LQ_NATIVE__ = {
    invoke: async (name: string) => (name in answers ? answers[name] : null),
    listen: () => () => {},
  };
}

afterEach(() => {
  cleanup();
  delete window.__LQ_NATIVE__;
});

it('shows the building pill in the frame only, and the update pill in its place once a build is ready', async () => {
  nativeShell({ update_ready: false, build_in_progress: true });
  const { unmount } = render(
    <UpdateProvider>
      <TopBarUpdate />
      <UpdateEscape />
    </UpdateProvider>,
  );
  const building = await screen.findByTitle(/^A new build is compiling in the background/);
  expect(building.className).toBe('building-pill');
  expect(building.textContent).toBe(' Compiling update…');
  expect(building.querySelector('.building-dot')).not.toBeNull();
  unmount();

  nativeShell({ update_ready: true, build_in_progress: true });
  const again = render(
    <UpdateProvider>
      <TopBarUpdate />
      <UpdateEscape />
    </UpdateProvider>,
  );
  await waitFor(() => expect(again.container.querySelector('.update-pill')?.textContent).toBe('⟳ Update ready — Restart'));
  expect(again.container.querySelector('.building-pill')).toBeNull();
  expect(again.container.querySelector('.update-escape')).toBeNull();
});

it('stands the pill alone at the bottom right before the frame is shown', async () => {
  nativeShell({ update_ready: true, build_in_progress: true });
  const { container } = render(
    <UpdateProvider>
      <UpdateEscape />
    </UpdateProvider>,
  );
  await waitFor(() => expect(container.querySelector('.update-escape .update-pill')).not.toBeNull());
  expect(container.querySelector('.building-pill')).toBeNull();
});
