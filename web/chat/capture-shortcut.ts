// The system-wide capture shortcut as the composer's shortcuts popover shows
// and changes it. Only the desktop shell has one; it reports the chord in force
// once per window, and a change answers with the chord the shell now holds.

import { useEffect, useState } from 'react';
import type { FrameStore } from '../store/frame-store';
import { invokeNative, isNativeShell } from '../platform/bridge';

export interface SidekickStatus {
  hotkey: string;
  hotkey_error: string | null;
  tray_error: string | null;
}

export const SET_CAPTURE_FAILED = 'Could not set that screenshot shortcut — ';

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** The chord the shell reported, read once per store; empty when unknown. */
const reported = new WeakMap<FrameStore, Promise<string>>();

function reportedChord(store: FrameStore): Promise<string> {
  let read = reported.get(store);
  if (!read) {
    read = invokeNative<SidekickStatus>('sidekick_status').then(
      (s) => s?.hotkey ?? '',
      (e: unknown) => {
        store.logEvent('capture_hotkey_unknown', errorText(e).slice(0, 160));
        return '';
      },
    );
    reported.set(store, read);
  }
  return read;
}

export interface CaptureShortcut {
  showCapture: boolean;
  captureKey?: string;
  onChangeCapture?: (chord: string) => void;
}

export function useCaptureShortcut(store: FrameStore): CaptureShortcut {
  const native = isNativeShell();
  const [chord, setChord] = useState('');
  useEffect(() => {
    if (!native) return;
    let live = true;
    void reportedChord(store).then((c) => live && setChord((now) => now || c));
    return () => {
      live = false;
    };
  }, [store, native]);
  if (!native) return { showCapture: false };
  return {
    showCapture: true,
    captureKey: chord,
    onChangeCapture(next: string) {
      // The field shows the chord in force: the shell's answer, or the old chord when it refuses.
      invokeNative<SidekickStatus>('set_sidekick_hotkey', { chord: next }).then(
        (status) => {
          setChord(status.hotkey);
          reported.set(store, Promise.resolve(status.hotkey));
          if (status.hotkey_error) store.showError(`${SET_CAPTURE_FAILED}${status.hotkey_error}`);
        },
        (e: unknown) => store.showError(`${SET_CAPTURE_FAILED}${errorText(e)}`),
      );
    },
  };
}
