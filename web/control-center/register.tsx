import { registeredPanels } from '../ui/panels';
import type { FrameStore } from '../store/frame-store';
import { setRawTextMode } from '../ui/markdown';
import { ControlCenter } from './ControlCenter';

/** The "control" side panel, and raw mode following its setting for the whole document. */
export function registerControlCenter(store: FrameStore): void {
  registeredPanels.control = {
    title: () => 'Control Center — cache, cost and speed at a glance, plus every setting',
    live: ({ store: s, chat }) => !!chat && (s.state.generations[chat.id]?.length ?? 0) > 0,
    content: ({ store: s, chat }) => <ControlCenter store={s} chat={chat} />,
  };
  const follow = () => setRawTextMode(store.state.settings.rawMode === true);
  follow();
  store.subscribe(follow);
}
