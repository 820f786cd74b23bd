// The main window while its chats are read: the quick home's rows from the
// chat index and nothing else, so nothing can act on a chat not read yet. A
// row clicked opens its chat once it is read.

import type { FrameStore } from '../../store/frame-store';
import { quickList } from '../../store/quick-home';
import { useQuietFrame } from '../../store/use-frame';
import { IndexedRow } from './ChatRow';
import { Logo } from './Sidebar';

export function StartupFrame({ store }: { store: FrameStore }) {
  const state = useQuietFrame(store);
  const rows = quickList(state.indexedChats, false, Date.now());
  return (
    <div className="app" data-view="app">
      <aside className="sidebar sidebar-quick">
        <div className="brand">
          <Logo />
          <span className="brand-name">
            Lumaro <em>Quarn</em>
          </span>
        </div>
        <div className="sidebar-list">
          <section className="quick-list" aria-label="Quick Chat history">
            <h2 className="group-label">Daily Quick Chats</h2>
            {rows.map((chat) => (
              <IndexedRow key={chat.id} store={store} chat={chat} />
            ))}
          </section>
        </div>
      </aside>
      <main className="main quick-home">
        <p className="sidebar-empty" role="status">
          Loading your chats…
        </p>
      </main>
    </div>
  );
}
