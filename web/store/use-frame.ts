import { useRef, useSyncExternalStore } from 'react';
import type { FrameState, FrameStore, Generation } from './frame-store';

/** The store's current state; the component re-renders on every change. */
export function useFrame(store: FrameStore): FrameState {
  return useSyncExternalStore(store.subscribe, () => store.state);
}

/**
 * One slice of the state: the component re-renders only when the slice
 * changes by `equal`, so a streamed delta passes by everything that does not
 * show the streaming chat.
 */
export function useFrameSelect<T>(store: FrameStore, select: (state: FrameState) => T, equal: (a: T, b: T) => boolean = Object.is): T {
  const last = useRef<{ state: FrameState; select: (state: FrameState) => T; value: T } | null>(null);
  const snapshot = () => {
    const state = store.state;
    const prev = last.current;
    if (prev && prev.state === state && prev.select === select) return prev.value;
    const next = select(state);
    const value = prev && equal(prev.value, next) ? prev.value : next;
    last.current = { state, select, value };
    return value;
  };
  return useSyncExternalStore(store.subscribe, snapshot);
}

export function shallowEqual<T extends object>(a: T, b: T): boolean {
  if (a === b) return true;
  const keys = Object.keys(a) as (keyof T)[];
  return keys.length === Object.keys(b).length && keys.every((k) => Object.is(a[k], b[k]));
}

/** The state apart from the live replies and the event log, which change with every streamed delta. */
export type QuietFrame = Omit<FrameState, 'generations' | 'events'>;

const quiet = ({ generations: _g, events: _e, ...rest }: FrameState): QuietFrame => rest;

/** The state as the window's chrome shows it: re-renders on every change but those of the live replies. */
export function useQuietFrame(store: FrameStore): QuietFrame {
  return useFrameSelect(store, quiet, shallowEqual);
}

const NO_GENERATIONS: readonly Generation[] = [];

/** One chat's queued and streaming replies (none without a chat). */
export function useChatGenerations(store: FrameStore, chatId: string | undefined): readonly Generation[] {
  return useFrameSelect(store, (s) => (chatId ? s.generations[chatId] : undefined) ?? NO_GENERATIONS);
}
