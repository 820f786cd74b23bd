import { useEffect, useState } from 'react';
import { copyText } from '../../platform/clipboard';

export type CopyState = 'idle' | 'copied' | 'failed';

/** A copy button's state: "copied" or "failed" for 2 s after a copy, then "idle" again. */
export function useCopyButton() {
  const [state, setState] = useState<CopyState>('idle');
  useEffect(() => {
    if (state === 'idle') return;
    const t = setTimeout(() => setState('idle'), 2_000);
    return () => clearTimeout(t);
  }, [state]);
  const copy = (text: string) => void copyText(text).then((ok) => setState(ok ? 'copied' : 'failed'));
  return { state, copy };
}

/** A copy button's label: `idle` until a copy, then what came of it. */
export const copyLabel = (state: CopyState, idle: string, copied = '✓ Copied') => (state === 'copied' ? copied : state === 'failed' ? 'Copy failed' : idle);
