import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { createFrameStore, NEW_WORKSPACE_ID } from '../../store/frame-store';
import { quietFrameDeps } from '../../store/testing/quiet-deps';
import type { Conversation } from '../../storage/records';
import { QuickChatHeading } from './QuickChatHeading';
import { quickSaveLabel, type QuickSaveFacts } from './quick-save-label';

afterEach(cleanup);

describe('quickSaveLabel', () => {
  const facts = (f: Partial<QuickSaveFacts>): QuickSaveFacts => ({ status: { local: 'saved' }, updatedAt: 5, online: true, signedIn: true, ...f });
  it.each<[string, Partial<QuickSaveFacts>, string]>([
    ['a failed save outranks being offline', { status: { local: 'error', remote: 'synced', remoteAt: 5 }, online: false }, 'Not saved — retry'],
    ['a running save', { status: { local: 'saving' }, signedIn: false }, 'Saving on this device…'],
    ['offline before signed out', { online: false, signedIn: false }, 'Saved on this device · Offline'],
    ['signed out', { signedIn: false, status: { local: 'saved', remote: 'synced', remoteAt: 5 } }, 'Saved on this device · Sync off'],
    ['synced at this very version', { status: { local: 'saved', remote: 'synced', remoteAt: 5 } }, 'Saved on this device · Synced'],
    ['synced an older version', { status: { local: 'saved', remote: 'synced', remoteAt: 4 } }, 'Saved on this device · Sync not confirmed'],
    ['a failed sync', { status: { local: 'saved', remote: 'error' } }, 'Saved on this device · Retrying sync'],
    ['a pending sync', { status: { local: 'saved', remote: 'pending' } }, 'Saved on this device · Sync pending'],
    ['nothing known yet', { status: undefined }, 'Saved on this device · Sync not confirmed'],
  ])('%s', (_name, f, text) => expect(quickSaveLabel(facts(f))).toBe(text));
});

function makeStore(chat: Conversation, save: (c: Conversation) => Promise<void>) {
  const store = createFrameStore(quietFrameDeps({ storage: { saveConversation: save }, sync: { isSignedIn: () => true } }));
  store.set({
    conversations: [chat],
    folders: [{ id: 'w', name: 'Work', createdAt: 1 }, { id: 'z', name: 'Shelved', createdAt: 1, archived: true }],
    activeChatId: chat.id,
    appLoaded: true,
  });
  return store;
}

const quick: Conversation = { id: 'q', title: 'Where is Oslo', mode: 'single', quick: true, messages: [{ id: 'm', role: 'user', content: 'where?' }], createdAt: 1, updatedAt: 1 };

describe('the quick-chat heading', () => {
  it('shows a failed save with "Retry save", which saves again without asking a model', async () => {
    let fail = true;
    const saved: Conversation[] = [];
    const store = makeStore(quick, async (c) => {
      if (fail) throw new Error('disk full');
      saved.push(c);
    });
    render(<QuickChatHeading store={store} chat={quick} />);
    expect(screen.getByText('Quick Chat')).toBeTruthy();
    expect(screen.getByText('Where is Oslo').tagName).toBe('STRONG');
    await act(() => store.commitConversation({ ...quick, title: quick.title }));
    // A failed save is announced; the save status otherwise is not a live region.
    expect(screen.getByRole('alert').textContent).toBe('Not saved — retry');
    fail = false;
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Retry save' })));
    expect(saved.map((c) => c.id)).toEqual(['q']);
    expect(screen.getByText('Saved on this device · Sync not confirmed').getAttribute('role')).toBeNull();
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Retry save' })).toBeNull();
  });

  it('offers the live workspaces and a new one named after the chat; an archived quick chat says so and offers no move', async () => {
    const store = makeStore(quick, async () => undefined);
    const { rerender } = render(<QuickChatHeading store={store} chat={quick} />);
    const options = [...screen.getByLabelText('Move to DuveZoviz').querySelectorAll('option')].map((o) => [o.textContent, o.disabled]);
    expect(options).toEqual([['Choose…', true], ['＋ New workspace: “Where is Oslo”', false], ['Work', false]]);
    await act(async () => fireEvent.change(screen.getByLabelText('Move to DuveZoviz'), { target: { value: NEW_WORKSPACE_ID } }));
    const moved = store.state.conversations.find((c) => c.id === 'q')!;
    const made = store.state.folders.find((f) => f.name === 'Where is Oslo');
    expect(made && moved.folderId).toBe(made!.id);
    expect(moved.quick).toBeFalsy();
    expect(store.state.quickUndo?.label).toBe('Moved to DuveZoviz');

    rerender(<QuickChatHeading store={store} chat={{ ...quick, archived: true }} />);
    expect(screen.getByText('Quick Chat · Archived')).toBeTruthy();
    expect(screen.queryByLabelText('Move to DuveZoviz')).toBeNull();
  });

  it('is absent when every message is deleted, and for a chat that is not quick', () => {
    const store = makeStore(quick, async () => undefined);
    const { container, rerender } = render(<QuickChatHeading store={store} chat={{ ...quick, messages: [{ id: 'm', role: 'user', content: 'x', deleted: true }] }} />);
    expect(container.textContent).toBe('');
    rerender(<QuickChatHeading store={store} chat={{ ...quick, quick: undefined }} />);
    expect(container.textContent).toBe('');
  });
});
