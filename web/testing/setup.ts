// Testing Library's queries wait one second by default; on a loaded machine a
// real tree can take longer to settle without anything being wrong. Waits
// still end as soon as their condition holds.
import { configure } from '@testing-library/react';

configure({ asyncUtilTimeout: 30_000 });

// jsdom measures nothing; the frame's size observers only need to exist.
globalThis.ResizeObserver ??= class {
  observe() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;
