import { useEffect, useState } from 'react';
import { liveness, type LivenessInput } from './layer-rules';

/** A running stream's connection state, redrawn every second. */
export function StreamLiveness(props: LivenessInput) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), 1_000);
    return () => clearInterval(t);
  }, []);
  const shown = liveness(props, Math.max(now, props.lastSignalAt ?? 0));
  if (!shown) return null;
  return (
    <span className={`liveness ${shown.state}`} title="Connection activity, separate from text: keep-alive signals a host sends while it thinks never appear as text, so they are shown here.">
      {shown.text}
    </span>
  );
}
