// The sidebar while the Model Tester is shown: its test chats, newest first,
// and the "＋" that starts one.

import { PlacedMenu, anchorOf } from '../ui/PlacedMenu';
import type { FrameStore } from '../store/frame-store';
import { useFrame } from '../store/use-frame';
import type { Conversation } from '../storage/records';
import type { ModelTester } from './model-tester';

export const NEW_TEST_TIP = 'New Model Tester — same prompt to up to 6 models (any provider/host) at once, side by side';

/** Unarchived tests, newest first. */
export const testerChats = (list: readonly Conversation[]) =>
  list.filter((c) => c.arena !== undefined && !c.archived).sort((a, b) => (b.createdAt ?? 0) - (a.createdAt ?? 0));

function TestRow({ store, tester, chat }: { store: FrameStore; tester: ModelTester; chat: Conversation }) {
  const state = useFrame(store);
  const menuId = `mt:${chat.id}`;
  const act = (run: () => void) => () => {
    store.closeMenu();
    run();
  };
  return (
    <div className={`tester-rail-item${state.activeChatId === chat.id ? ' active' : ''}`} data-chat-id={chat.id}>
      <button type="button" className="tester-rail-open" onClick={() => store.selectChat(chat.id)}>
        ⚔ {chat.title || 'Untitled'}
      </button>
      <button type="button" title="More…" onClick={(e) => store.toggleMenu(menuId, anchorOf(e.currentTarget))}>
        <span aria-hidden="true">⋯</span>
      </button>
      {state.openMenu?.id === menuId && (
        <PlacedMenu anchor={state.openMenu.anchor} onClose={() => store.closeMenu()} label="Model test actions">
          <button type="button" role="menuitem" onClick={act(() => void store.toggleArchived(chat.id))}>
            Archive
          </button>
          {/* A test is deleted at once: its round is stopped first so no reply lands in a deleted chat. */}
          <button
            type="button"
            role="menuitem"
            className="danger"
            onClick={act(() => {
              tester.stopRound(chat.id);
              void store.deleteChat(chat.id);
            })}
          >
            Delete
          </button>
        </PlacedMenu>
      )}
    </div>
  );
}

export function TesterRail({ store, tester }: { store: FrameStore; tester: ModelTester }) {
  const tests = testerChats(useFrame(store).conversations);
  return (
    <div className="tester-rail">
      <div className="tester-rail-head">
        <span>Model Tester</span>
        <button type="button" title={NEW_TEST_TIP} onClick={() => tester.newModelTest()}>
          <span aria-hidden="true">＋</span>
        </button>
      </div>
      {tests.length === 0 ? (
        <button type="button" className="tester-rail-none" onClick={() => tester.newModelTest()}>
          None yet — click to pit models (and hosts) against each other.
        </button>
      ) : (
        tests.map((c) => <TestRow key={c.id} store={store} tester={tester} chat={c} />)
      )}
    </div>
  );
}
