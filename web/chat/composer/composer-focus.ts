// When the message box takes the focus: whenever the quick home shows with no
// chat open, and on every ask of the store (a chat opened, a model picked, a
// reply stopped). A modal dialog open over the frame keeps its focus, and on a
// narrow or touch screen the box waits to be pressed: the on-screen keyboard
// would cover the page and the tools would give way to it.

import { useEffect, type RefObject } from 'react';
import type { FrameStore } from '../../store/frame-store';
import { useFrameSelect } from '../../store/use-frame';
import { isQuickHome } from '../../store/views';
import { fieldFocusCovers } from '../../ui/focus';

const dialogOpen = () => document.querySelector('[aria-modal="true"]') !== null;

export function useComposerFocus(store: FrameStore, box: RefObject<HTMLTextAreaElement | null>) {
  const ask = useFrameSelect(store, (s) => s.composerFocusAsk);
  const emptyQuickHome = useFrameSelect(
    store,
    (s) => s.appLoaded && s.activeChatId === null && !s.settingsOpen && isQuickHome(s.mainView, undefined, s.quickHomeIntent),
  );
  useEffect(() => {
    if (!ask && !emptyQuickHome) return;
    // On the next frame: the chat just opened is drawn by then, and the box may have been disabled.
    // A control that took the focus meanwhile (a rename field a double click opened) keeps it.
    const asked = document.activeElement;
    const frame = requestAnimationFrame(() => {
      const moved = document.activeElement !== asked && document.activeElement !== document.body;
      if (!moved && !dialogOpen() && !fieldFocusCovers()) box.current?.focus({ preventScroll: true });
    });
    return () => cancelAnimationFrame(frame);
  }, [ask, emptyQuickHome, box]);
}
