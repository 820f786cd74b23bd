import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { Conversation, Folder } from '../../storage/records';
import { createFrameStore } from '../../store/frame-store';
import { quietFrameDeps } from '../../store/testing/quiet-deps';
import { MainFrame } from './MainFrame';
import { Sidebar } from './Sidebar';
import { registerChatRowDrop } from '../../artifacts/register';

afterEach(cleanup);

function makeStore(chats: Conversation[], folders: Folder[]) {
  const store = createFrameStore(quietFrameDeps());
  store.set({ conversations: chats, folders, appLoaded: true, quickHomeIntent: false, activeChatId: chats[0]?.id ?? null });
  return store;
}

const chat = (id: string, extra: Partial<Conversation> = {}): Conversation => ({
  id,
  title: `Chat ${id}`,
  mode: 'single',
  messages: [{ id: `${id}-m`, role: 'user', content: 'hi' }],
  createdAt: 1,
  updatedAt: 1,
  ...extra,
});

const sidebar = (chats: Conversation[], folders: Folder[]) => {
  const store = makeStore(chats, folders);
  render(<Sidebar store={store} account={null} onAskDelete={() => undefined} />);
  return store;
};
const rowOf = (id: string) => document.querySelector(`.chat-row[data-chat-id="${id}"]`) as HTMLElement | null;
const head = (name: string) => screen.getByTitle(`Open ${name}`).closest('.ws-head') as HTMLElement;
const mode = (name: string) => fireEvent.click(screen.getByRole('button', { name }));

describe('the sidebar', () => {
  const folders: Folder[] = [{ id: 'w', name: 'Work', createdAt: 1, collapsed: false }];

  it('lists a pinned chat only in the Pinned group, never inside its workspace, and the workspace count leaves it out', () => {
    sidebar([chat('a', { folderId: 'w' }), chat('p', { folderId: 'w', pinned: true })], folders);
    expect(head('Work').textContent).toContain('(1)');
    expect(rowOf('a')).not.toBeNull();
    expect(rowOf('p')).toBeNull();
    expect(screen.queryByText('Pinned')).toBeNull();
    mode('all');
    const pinned = screen.getByText('Pinned').closest('section') as HTMLElement;
    expect(within(pinned).getByText('Chat p')).toBeTruthy();
    expect(document.querySelectorAll('.chat-row[data-chat-id="p"]')).toHaveLength(1);
    expect(within(pinned).getByTitle('Pinned · in Work')).toBeTruthy();
  });

  it('archiving a pinned chat from its menu clears the pin and moves it to the Archived group, whose button counts its chats', async () => {
    sidebar(
      [chat('p', { folderId: 'w', pinned: true }), chat('x', { folderId: 'w', archived: true }), chat('q', { quick: true, archived: true })],
      folders,
    );
    mode('all');
    expect(screen.getByRole('button', { name: 'Expand Archived (1)' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Chat actions for Chat p' }));
    // The chat's menu shows details and a select besides its actions: a plain group of buttons, not a menu.
    const menu = screen.getByRole('group', { name: 'Chat actions' });
    await act(async () => fireEvent.click(within(menu).getByRole('button', { name: 'Archive' })));
    expect(screen.queryByText('Pinned')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Expand Archived (2)' }));
    expect(rowOf('p')).not.toBeNull();
    expect(rowOf('p')!.querySelector('.chat-pin-label')).toBeNull();
  });

  it('a workspace whose collapsed flag is unset shows collapsed, and its head opens it', async () => {
    sidebar([chat('a', { folderId: 'w' })], [{ id: 'w', name: 'Work', createdAt: 1 }]);
    expect(rowOf('a')).toBeNull();
    expect(screen.getByTitle('Show its chats')).toBeTruthy();
    await act(async () => fireEvent.click(head('Work')));
    expect(rowOf('a')).not.toBeNull();
    expect(screen.getByTitle('Hide its chats')).toBeTruthy();
    // The head holds a button, so the keyboard reaches it; it says whether the workspace is open and closes it again.
    const toggle = within(head('Work')).getByRole('button', { name: /^Work/, expanded: true });
    await act(async () => fireEvent.click(toggle));
    expect(rowOf('a')).toBeNull();
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
  });

  it('marks a chat with new activity', () => {
    const store = sidebar([chat('a', { folderId: 'w' }), chat('b', { folderId: 'w' })], folders);
    act(() => store.set({ unreadChatIds: ['b'] }));
    expect(rowOf('b')!.querySelector('.unread-dot[title="New activity"]')).not.toBeNull();
    expect(rowOf('a')!.querySelector('.unread-dot')).toBeNull();
  });

  it('mode "chats" without a chosen workspace shows "Recent" with at most 15 chats', () => {
    const many = Array.from({ length: 16 }, (_, i) => chat(`c${i}`, { folderId: 'w', updatedAt: i }));
    const store = sidebar(many, folders);
    act(() => store.set({ activeChatId: null }));
    mode('chats');
    expect(screen.getByText('Recent (15)')).toBeTruthy();
    expect(rowOf('c0')).toBeNull();
    expect(rowOf('c15')).not.toBeNull();
  });

  it('an archived workspace in the Archived group has its menu and, in select mode, its tick box', async () => {
    const store = sidebar([chat('in', { folderId: 'old' }), chat('live', { folderId: 'w' })], [...folders, { id: 'old', name: 'Old', createdAt: 2, archived: true, collapsed: false }]);
    fireEvent.click(screen.getByRole('button', { name: 'Expand Archived (1)' }));
    const archived = screen.getByText('Archived').closest('section') as HTMLElement;
    expect(within(archived).queryByLabelText('New chat in this workspace')).toBeNull();
    const oldHead = head('Old');
    fireEvent.click(within(oldHead).getByTitle('Workspace actions…'));
    const items = screen.getAllByRole('menuitem').map((b) => b.textContent);
    expect(items).toEqual(['Rename', 'Restore from archive', 'Delete workspace']);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Rename' }));
    const field = within(oldHead).getByLabelText('Workspace name');
    fireEvent.change(field, { target: { value: 'Older' } });
    await act(async () => fireEvent.keyDown(field, { key: 'Enter' }));
    expect(store.state.folders.find((f) => f.id === 'old')?.name).toBe('Older');

    fireEvent.click(screen.getByLabelText('Enable select'));
    fireEvent.click(screen.getByLabelText('Select workspace Older'));
    expect((screen.getByLabelText('Select Chat in') as HTMLInputElement).disabled).toBe(true);
    expect(screen.getByText('1 group · 1 chat selected')).toBeTruthy();
  });
});

describe('dragging an artifact over the chat rows', () => {
  it('marks the whole window while an artifact is dragged and lights up only the row under it', () => {
    // The rows take a drop once it is registered, as the app does.
    registerChatRowDrop();
    const store = makeStore([chat('a', { folderId: 'w' }), chat('b', { folderId: 'w' })], [{ id: 'w', name: 'Work', createdAt: 1, collapsed: false }]);
    render(<MainFrame store={store} account={null} publishLive={() => undefined} panels={{}} slots={{}} />);
    const app = document.querySelector('.app') as HTMLElement;
    expect(app.className).not.toContain('art-dragging');
    act(() => store.patchArtifactPanel({ drag: { artifactId: 'art' } as never }));
    expect(app.className).toContain('art-dragging');
    fireEvent.dragOver(rowOf('b')!, { dataTransfer: { types: [], effectAllowed: 'copyMove' } });
    expect(rowOf('b')!.className).toContain('drop-hot');
    expect(rowOf('a')!.className).not.toContain('drop-hot');
    fireEvent.dragLeave(rowOf('b')!, { relatedTarget: rowOf('a') });
    expect(rowOf('b')!.className).not.toContain('drop-hot');
    act(() => store.patchArtifactPanel({ drag: undefined }));
    expect(app.className).not.toContain('art-dragging');
  });
});

describe('the diagnostics overlay', () => {
  it('counts the chat\'s overlapping reply pairs, also when the later reply dissolves the columns', () => {
    const q = (id: string) => ({ id, role: 'user' as const, content: id });
    const a = (id: string, head: 1 | 2, startedAt: number) => ({ id, role: 'assistant' as const, content: id, head, startedAt, genMs: 100 });
    const dual = chat('d', {
      mode: 'dual',
      messages: [q('q1'), a('a1', 1, 0), q('q2'), a('a2', 2, 50), q('q3'), a('a3', 1, 1000), q('q4'), a('a4', 2, 1050), q('q5'), a('a5', 1, 5000)],
    });
    window.location.hash = '#debug';
    try {
      const store = makeStore([dual], []);
      render(<MainFrame store={store} account={null} publishLive={() => undefined} panels={{}} slots={{}} />);
      expect(document.querySelector('.debug-overlay')!.textContent).toContain('mode:dual · gens:0 · pairs:2 · fc:true');
    } finally {
      window.location.hash = '';
    }
  });
});
