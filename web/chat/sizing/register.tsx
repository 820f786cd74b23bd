// Sizing's controls in the composer: the scope card and the search over
// compacted messages above it, the more-tools drawer in its mode group.

import { addComposerSlot, composerSlots, type ComposerSlots } from '../composer/composer-slots';
import { CompactedSearch } from './CompactedSearch';
import { MoreTools, ScopeCard } from './ScopeViews';

export function registerSizingSlots(slots: ComposerSlots = composerSlots): void {
  addComposerSlot('bars', 'scope-card', ({ store }) => <ScopeCard store={store} />, slots);
  addComposerSlot('bars', 'compacted-search', ({ store, chat }) => (chat ? <CompactedSearch store={store} chat={chat} /> : null), slots);
  addComposerSlot('modes', 'more-tools', ({ store }) => <MoreTools store={store} />, slots);
}
