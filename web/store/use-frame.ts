import { useSyncExternalStore } from 'react';
import type { FrameState, FrameStore } from './frame-store';

/** The store's current state; the component re-renders on every change. */
export function useFrame(store: FrameStore): FrameState {
  return useSyncExternalStore(store.subscribe, () => store.state);
}
