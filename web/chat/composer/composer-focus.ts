// When the message box takes the focus: whenever the quick home shows with no
// chat open, and on every ask of the store (a chat opened, a model picked, a
// reply stopped). A modal dialog open over the frame keeps its focus.

import { useEffect, type RefObject } from 'react';
import type { FrameStore } from '../../store/frame-store';
import { useFrameSelect } from '../../store/use-frame';
import { isQuickHome } from '../../store/views';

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
    const frame = requestAnimationFrame(() => {
      if (!dialogOpen()) box.current?.focus({ preventScroll: true });
    });
    return () => cancelAnimationFrame(frame);
  }, [ask, emptyQuickHome, box]);
}
