import { useEffect, type RefObject } from 'react';

/**
 * Publishes the height of the element under `ref` (the composer) as `--composer-h`
 * on the document, 0 px while it is not shown: side panels stop above it.
 */
export function usePublishedComposerHeight(ref: RefObject<HTMLElement | null>, shown: boolean): void {
  useEffect(() => {
    const root = document.documentElement.style;
    const el = ref.current;
    if (!el) {
      root.setProperty('--composer-h', '0px');
      return;
    }
    const write = () => root.setProperty('--composer-h', `${el.offsetHeight}px`);
    write();
    const observer = new ResizeObserver(write);
    observer.observe(el);
    return () => {
      observer.disconnect();
      root.setProperty('--composer-h', '0px');
    };
  }, [shown]);
}
