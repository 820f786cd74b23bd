import { useEffect, useState } from 'react';
import { copyText } from '../../platform/clipboard';

/** A copy button's state: `copied` shows "✓ Copied" for a moment after a copy that worked. */
export function useCopyButton() {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1_500);
    return () => clearTimeout(t);
  }, [copied]);
  const copy = (text: string) => void copyText(text).then((ok) => ok && setCopied(true));
  return { copied, copy };
}
