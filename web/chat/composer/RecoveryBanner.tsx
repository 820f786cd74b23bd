import { useSyncExternalStore } from 'react';
import { recoveredReplyLabel } from '../../common/format';
import type { RecoveryOffers } from '../generation/recovery-offers';

/** Replies a crash cut off, each with Restore and Discard, until the user settles them all. */
export function RecoveryBanner({ offers }: { offers: RecoveryOffers }) {
  const list = useSyncExternalStore(offers.subscribe, offers.list);
  if (!list.length) return null;
  const several = list.length > 1;
  return (
    <div className="recovery-banner" role="status">
      <div className="recovery-heading">
        {several
          ? '⤴ Unfinished replies found — the app closed while these were still being written. What had arrived was saved.'
          : '⤴ Unfinished reply found — the app closed while this was still being written. What had arrived was saved.'}
      </div>
      {list.map((entry) => (
        <div key={entry.genId} className="recovery-row">
          <span title={entry.text.slice(0, 400)}>
            {recoveredReplyLabel(entry.convTitle, entry.head ?? undefined, entry.text)}
            {entry.truncated ? ' · beginning truncated' : ''}
          </span>
          <button type="button" onClick={() => void offers.restore(entry)}>
            Restore to that chat
          </button>
          <button type="button" title="Discard this one. It is not saved anywhere else — the crash log is overwritten as soon as the next reply starts." onClick={() => offers.discard(entry)}>
            Discard
          </button>
        </div>
      ))}
    </div>
  );
}
