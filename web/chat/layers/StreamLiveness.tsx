import { liveness, type LivenessInput } from './layer-rules';
import { useSecondClock } from '../../ui/second-clock';

/** A running stream's connection state, redrawn every second. */
export function StreamLiveness(props: LivenessInput) {
  const now = useSecondClock();
  const shown = liveness(props, Math.max(now, props.lastSignalAt ?? 0));
  if (!shown) return null;
  return (
    <span className={`liveness ${shown.state}`} title="Connection activity, separate from text: keep-alive signals a host sends while it thinks never appear as text, so they are shown here.">
      {shown.text}
    </span>
  );
}
