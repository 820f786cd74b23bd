// The sidebar while the crafter is shown: how many characters and approved
// references it holds, then the images made in chats.

import type { FrameStore } from '../../store/frame-store';
import { plural } from '../../store/chat-lists';
import { ChatImageStrip } from '../ChatImageStrip';
import { useSubscribed } from '../use-subscribed';
import { characterBook, type CharacterBook } from './characters';

const NO_CHAT_IMAGES = 'No chat images yet. The Image Studio still lives in a chat; the crafter on the right is the reference-driven pipeline.';

export function CrafterRail({ store, book = characterBook() }: { store: FrameStore; book?: CharacterBook }) {
  useSubscribed(book);
  const approved = book.list.reduce((n, c) => n + c.refs.filter((r) => r.approved).length, 0);
  return (
    <div className="crafter-rail">
      <div className="crafter-rail-count">
        {plural(book.list.length, 'character')} · {approved} approved refs
      </div>
      <div className="group-label">From chats</div>
      <ChatImageStrip store={store} empty={<p className="crafter-rail-empty">{NO_CHAT_IMAGES}</p>} />
    </div>
  );
}
