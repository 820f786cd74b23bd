// The artifacts page and its sidebar rail over a real store: zones, drags between
// them, the row menu, the detail column's actions and the rail's filter.
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { chatDocuments, libraryArtifacts, type Artifact } from '../storage/artifact-rules';
import { testChat, testStore } from '../chat/test-store';
import type { Conversation } from '../storage/records';
import { Sidebar } from '../app/frame/Sidebar';
import { registeredViews } from '../ui/panels';
import { ArtifactsRail } from './ArtifactsRail';
import { registerLibraryView } from './register';
import { LibraryPage } from './LibraryPage';
import { PanelToolsContext } from '../chat/artifacts/panel-tools';
import { toolsFor } from '../artifacts/panel-fixtures';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const doc = (id: string, name: string, extra: Partial<Artifact> = {}): Artifact => ({ id, name, content: 'one two three', ...extra });

/** A drag's data as a web view carries it from the source to the drop. */
function transfer() {
  const data = new Map<string, string>();
  return {
    get types() {
      return [...data.keys()];
    },
    setData: (type: string, value: string) => void data.set(type, value),
    getData: (type: string) => data.get(type) ?? '',
    effectAllowed: 'all',
    dropEffect: 'none',
  };
}

function drag(from: Element, to: Element) {
  const dataTransfer = transfer();
  fireEvent.dragStart(from, { dataTransfer });
  fireEvent.dragOver(to, { dataTransfer });
  fireEvent.drop(to, { dataTransfer });
  fireEvent.dragEnd(from, { dataTransfer });
  return dataTransfer;
}

function open(chats: Conversation[], picked?: string) {
  const t = testStore(chats);
  t.store.set({ mainView: 'artifacts' });
  if (picked) t.store.patchArtifactsPage({ pickedChatId: picked });
  const view = render(
    <>
      <ArtifactsRail store={t.store} />
      <LibraryPage store={t.store} />
    </>,
  );
  const page = () => view.container.querySelector('.library-page') as HTMLElement;
  const rail = () => view.container.querySelector('.artifacts-rail') as HTMLElement;
  const railRow = (id: string) => rail().querySelector(`[data-chat-id="${id}"]`) as HTMLElement;
  const row = (id: string) => page().querySelector(`.library-row[data-doc="${id}"]`) as HTMLElement;
  return { ...t, page, rail, railRow, row };
}

const library = (artifacts: Artifact[]) => testChat('lib', { title: 'Library', library: true, folderId: undefined, artifacts });

describe('the shelf and the chat zone', () => {
  it('the first "＋ New artifact" save on a fresh profile makes the Library chat and shows the document', async () => {
    const t = open([testChat('c1', { title: 'Quest' })]);
    expect(screen.getByText('Nothing yet. Pick a chat on the left to see what it has saved.')).toBeTruthy();
    fireEvent.click(screen.getByText('⇄ Convert artifact'));
    expect(t.page().querySelector('.library-pdf')).toBeTruthy();
    fireEvent.click(screen.getByText('＋ New artifact'));
    expect(t.page().querySelector('.library-pdf')).toBeNull();
    expect(screen.getByText('✨ Name it').title).toBe('Paste the content first — the name is read from it.');
    const save = screen.getByText('Save artifact') as HTMLButtonElement;
    fireEvent.change(screen.getByPlaceholderText('Paste or type the content — saved straight to the Library, no AI cost.'), { target: { value: '   ' } });
    expect(save.disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText('Paste or type the content — saved straight to the Library, no AI cost.'), { target: { value: 'Rivers run north.' } });
    expect(screen.getByText('3 words · ~5 tok')).toBeTruthy();
    fireEvent.click(save);
    await waitFor(() => expect(t.store.state.conversations.find((c) => c.library)).toBeTruthy());
    const made = t.store.state.conversations.find((c) => c.library)!;
    expect(made).toMatchObject({ title: 'Library', mode: 'single', artifacts: [{ name: 'Untitled', content: 'Rivers run north.', scope: 'ondemand' }] });
    await waitFor(() => expect(t.page().querySelector('.library-doc h2')?.textContent).toBe('Untitled'));
    expect(screen.getByText('📚 Shelf · 1 permanent')).toBeTruthy();
    expect(screen.queryByPlaceholderText('Artifact name')).toBeNull();
  });

  it('rows mark what the picked chat attaches and count the chats that use a document', () => {
    const chats = [
      library([doc('s1', 'Atlas', { kind: 'location', scope: 'ondemand' }), doc('s2', 'Canon', { disabled: true })]),
      testChat('c1', { title: 'Quest', attachments: [{ artId: 's1' }] }),
      testChat('c2', { attachments: [{ artId: 's1' }] }),
      testChat('c3', { attachments: [{ artId: 's1' }] }),
    ];
    const t = open(chats, 'c1');
    expect(screen.getByText('📚 Shelf · 2 permanent · drag one onto a chat to use it there')).toBeTruthy();
    expect(t.row('s1').className).toContain('attached');
    expect(within(t.row('s1')).getByText('✓ Atlas')).toBeTruthy();
    expect(within(t.row('s1')).getByText('location · indexed · 3 w · ~4 tok · in 3 chats')).toBeTruthy();
    expect(t.row('s2').className).toContain('off');
    expect(within(t.row('s2')).getByText('Canon')).toBeTruthy();
    fireEvent.click(t.row('s1'));
    expect(t.row('s1').className).toContain('selected');
    expect(screen.getByText('📎 Attach to chats (3)')).toBeTruthy();
    expect(screen.getByText('Library · location · on-demand · 3 words · ~4 tok')).toBeTruthy();
  });

  it('the chat zone lists the chat’s own documents and the shelf documents it uses', () => {
    const chats = [library([doc('s1', 'Atlas'), doc('s2', 'Canon')]), testChat('c1', { title: '', attachments: [{ artId: 's2' }, { artId: 's1' }, { artId: 'gone' }, { artId: 's2', disabled: true }] })];
    const t = open(chats, 'c1');
    expect(t.page().querySelector('.library-chat-zone h3')?.textContent).toBe('💬 Untitled · 0 of its own · drag one up to keep it');
    expect(screen.getByText('This chat has no artifacts of its own.')).toBeTruthy();
    expect(screen.getByText('From the shelf: Canon, Atlas')).toBeTruthy();
  });

  it('promoting a disabled artifact by dropping it on the shelf keeps it off in its chat', async () => {
    const chats = [library([]), testChat('c1', { artifacts: [doc('a1', 'Notes', { disabled: true, scope: 'ondemand' })] })];
    const t = open(chats, 'c1');
    expect(screen.getByText('Nothing on the shelf yet. Shelf documents are permanent and reusable in any chat — write one with ＋ New artifact, convert a PDF, or drag one up from a chat below.')).toBeTruthy();
    const moved = drag(t.row('a1'), t.page().querySelector('.library-shelf')!);
    expect(moved.effectAllowed).toBe('move');
    await waitFor(() => expect(libraryArtifacts(t.store.state.conversations).map((d) => d.id)).toEqual(['a1']));
    const chat = t.current('c1');
    expect(chat.artifacts).toEqual([]);
    expect(chat.deletedArtifacts?.map((d) => d.id)).toEqual(['a1']);
    expect(chat.attachments).toEqual([{ artId: 'a1', scope: 'ondemand', disabled: true }]);
    expect(chatDocuments(chat, [], libraryArtifacts(t.store.state.conversations)).documents).toEqual([]);
    expect(libraryArtifacts(t.store.state.conversations)[0]).toMatchObject({ sourceChatId: 'c1', disabled: true });
    expect(t.store.state.artifactsPage.selected).toEqual({ chatId: 'lib', artifactId: 'a1' });
  });

  it('a shelf document dropped on the chat zone is attached once; a second drop changes nothing', async () => {
    const chats = [library([doc('s1', 'Atlas')]), testChat('c1', { updatedAt: 7 })];
    const t = open(chats, 'c1');
    const zone = t.page().querySelector('.library-chat-zone')!;
    expect(drag(t.row('s1'), zone).effectAllowed).toBe('link');
    await waitFor(() => expect(t.current('c1').attachments).toEqual([{ artId: 's1' }]));
    const after = t.current('c1');
    drag(t.row('s1'), zone);
    await Promise.resolve();
    expect(t.current('c1')).toBe(after);
  });
});

describe('the row menu', () => {
  it('shows the size and asks before deleting; a shelf document’s references stay behind as missing', async () => {
    const chats = [library([doc('s1', 'Atlas')]), testChat('c1', { attachments: [{ artId: 's1' }] })];
    const t = open(chats);
    t.store.patchArtifactsPage({ selected: { chatId: 'lib', artifactId: 's1' } });
    const ask = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    for (let i = 0; i < 2; i++) {
      fireEvent.click(within(t.row('s1')).getByTitle('More…'));
      const menu = screen.getByRole('menu');
      expect(within(menu).getByText('3 words · ~4 tok')).toBeTruthy();
      fireEvent.click(within(menu).getByText('🗑 Delete'));
    }
    expect(ask).toHaveBeenCalledWith('Delete “Atlas” (3 words)? This cannot be undone.');
    await waitFor(() => expect(libraryArtifacts(t.store.state.conversations)).toEqual([]));
    expect(t.current('lib').deletedArtifacts?.map((d) => d.id)).toEqual(['s1']);
    expect(screen.getByText('Pick an artifact.')).toBeTruthy();
    expect(chatDocuments(t.current('c1'), [], []).missing).toEqual(['s1']);
  });
});

describe('the detail column', () => {
  it('the attach list offers the chats that can take it, with their numbers, and toggles each', async () => {
    const chats = [
      library([doc('s1', 'Atlas')]),
      testChat('c1', { title: 'Quest', seq: 4 }),
      testChat('q', { title: '', quick: true, quickSeq: 2, attachments: [{ artId: 's1' }] }),
      testChat('v', { title: 'Voice', voice: true }),
      testChat('old', { title: 'Old', archived: true }),
    ];
    const t = open(chats);
    t.store.patchArtifactsPage({ selected: { chatId: 'lib', artifactId: 's1' } });
    fireEvent.click(await screen.findByText('📎 Attach to chats'));
    expect(screen.getByText('Attach “Atlas” to chats. One document, many chats — editing it here reaches all of them.')).toBeTruthy();
    const list = () => t.page().querySelector('.library-attach') as HTMLElement;
    const rows = () => within(list()).getAllByRole('checkbox').map((r) => [r.textContent, r.getAttribute('aria-checked')]);
    expect(rows()).toEqual([
      ['Quest · #4', 'false'],
      ['✓Untitled · Q2', 'true'],
    ]);
    fireEvent.click(screen.getByText('Quest · #4'));
    await waitFor(() => expect(t.current('c1').attachments).toEqual([{ artId: 's1' }]));
    fireEvent.click(within(list()).getAllByRole('checkbox')[1]);
    await waitFor(() => expect(t.current('q').attachments).toEqual([]));
  });

  it('a converted PDF shows its text without the comment lines it carries for the models', async () => {
    const content = '<!-- digested from Report.pdf — text layer — extracted directly, no AI cost -->\n\n# Title\n\n<!-- page 2 -->\nBody.\n\n```html\n<!-- kept in code -->\n```';
    const t = open([library([doc('s1', 'Report', { content })])]);
    t.store.patchArtifactsPage({ selected: { chatId: 'lib', artifactId: 's1' } });
    const shown = await waitFor(() => {
      const el = t.page().querySelector('.library-content h1')?.closest('.library-content');
      expect(el).toBeTruthy();
      return el as HTMLElement;
    });
    expect(shown.textContent).not.toMatch(/digested from|page 2/);
    expect(shown.querySelector('h1')?.textContent).toBe('Title');
    expect(shown.querySelector('code')?.textContent).toContain('<!-- kept in code -->');
    expect(libraryArtifacts(t.store.state.conversations)[0].content).toBe(content);
  });

  it('the editor marks unsaved text and saves it as a manual edit', async () => {
    const t = open([library([doc('s1', 'Atlas', { content: 'old text' })])]);
    t.store.patchArtifactsPage({ selected: { chatId: 'lib', artifactId: 's1' } });
    fireEvent.click(await screen.findByText('✎ Edit'));
    const measure = () => t.page().querySelector('.library-editor .library-measure')?.textContent;
    expect(measure()).toBe('2 words · ~2 tok');
    fireEvent.change(screen.getByLabelText('Content'), { target: { value: 'new text here' } });
    expect(measure()).toBe('3 words · ~4 tok · unsaved');
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: '  ' } });
    fireEvent.click(screen.getByText('Save'));
    await waitFor(() => expect(libraryArtifacts(t.store.state.conversations)[0]).toMatchObject({ name: 'Atlas', content: 'new text here', revisions: [{ content: 'old text', by: 'edit' }] }));
    expect(t.page().querySelector('.library-editor')).toBeNull();
  });

  it('collections: chips come off with ×, the selector offers the others and asks for a new name', async () => {
    const chats = [library([doc('s1', 'Atlas', { collections: ['Maps'] })]), testChat('c1', { artifacts: [doc('a1', 'Notes', { collections: ['Lore'] })] })];
    const t = open(chats);
    t.store.patchArtifactsPage({ selected: { chatId: 'lib', artifactId: 's1' } });
    const select = (await screen.findByLabelText('Add to collection')) as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(['+ Add to collection…', 'Lore', 'New collection…']);
    const collections = () => libraryArtifacts(t.store.state.conversations)[0].collections;
    const ask = vi.spyOn(window, 'prompt').mockReturnValueOnce('  ').mockReturnValueOnce(' Maps ').mockReturnValueOnce(' Rivers ');
    for (let i = 0; i < 3; i++) fireEvent.change(select, { target: { value: select.options[2].value } });
    expect(ask).toHaveBeenCalledWith('New collection name');
    await waitFor(() => expect(collections()).toEqual(['Maps', 'Rivers']));
    fireEvent.change(select, { target: { value: 'Lore' } });
    await waitFor(() => expect(collections()).toEqual(['Maps', 'Rivers', 'Lore']));
    fireEvent.click(screen.getByTitle('Remove from Maps'));
    await waitFor(() => expect(collections()).toEqual(['Rivers', 'Lore']));
  });

  it('⑃ Sections opens the box for the shelf document; an extract lands on the shelf, selected, and the box closes', async () => {
    const book = doc('b', 'Book', { content: '# One\nfirst part\n# Two\nsecond part' });
    const t = testStore([library([book])]);
    t.store.set({ mainView: 'artifacts' });
    t.store.patchArtifactsPage({ selected: { chatId: 'lib', artifactId: 'b' } });
    render(
      <PanelToolsContext.Provider value={toolsFor(t.store)}>
        <LibraryPage store={t.store} />
      </PanelToolsContext.Provider>,
    );
    fireEvent.click(screen.getByText('⑃ Sections'));
    fireEvent.click(await screen.findByRole('checkbox', { name: /Two/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Extract to one artifact' }));
    await waitFor(() => expect(libraryArtifacts(t.store.state.conversations)).toHaveLength(2));
    const extract = libraryArtifacts(t.store.state.conversations)[1];
    expect(extract).toMatchObject({ name: 'Book — extract', content: '# Two\nsecond part' });
    await waitFor(() => expect(t.store.state.artifactsPage.selected).toEqual({ chatId: 'lib', artifactId: extract.id }));
    expect(screen.queryByText('Extract to one artifact')).toBeNull();
  });

  it('a chat’s artifact is promoted from its detail, or opened in its chat', async () => {
    const chats = [testChat('c1', { title: 'Quest', artifacts: [doc('a1', 'Notes', { sourceId: 'x' }), doc('a2', 'Plan')] }), testChat('c2', { artifacts: [doc('x', 'Source')] })];
    const t = open(chats, 'c1');
    fireEvent.click(t.row('a1'));
    expect(screen.getByText('Copied from “Source” in New chat · 2 copies in the library')).toBeTruthy();
    fireEvent.click(screen.getByText('⬆ Promote to shelf'));
    await waitFor(() => expect(libraryArtifacts(t.store.state.conversations).map((d) => d.name)).toEqual(['Notes']));
    expect(screen.getByText('📎 Attach to chats (1)')).toBeTruthy();
    fireEvent.click(t.row('a2'));
    fireEvent.click(screen.getByText('Open its chat to edit'));
    expect(t.store.state).toMatchObject({ activeChatId: 'c1', mainView: 'dual' });
  });
});

describe('the Artifacts rail', () => {
  it('stands in for the chat lists while the page shows', () => {
    const t = testStore([testChat('c1', { title: 'Quest' })]);
    registerLibraryView(t.store);
    t.store.set({ mainView: 'artifacts' });
    try {
      render(<Sidebar store={t.store} account={null} onAskDelete={() => undefined} />);
      expect(screen.getByText('0 on the shelf · 1 chat')).toBeTruthy();
    } finally {
      delete registeredViews.artifacts;
    }
  });

  const chats = () => [
    library([doc('s1', 'Atlas'), doc('s2', 'Canon')]),
    testChat('c1', { title: 'Quest', artifacts: [doc('a1', 'Notes'), doc('a2', 'Plan')], attachments: [{ artId: 's1' }] }),
    testChat('c2', { title: 'Empty' }),
    testChat('c3', { title: 'Loose', folderId: undefined }),
  ];

  it('counts the shelf and the listed chats; the filter writes the setting and hides chats without documents', async () => {
    const t = open(chats());
    const count = () => t.rail().querySelector('.artifacts-rail-count')?.textContent;
    expect(count()).toBe('2 on the shelf · 3 chats');
    expect(within(t.railRow('c1')).getByText('📚 1')).toBeTruthy();
    expect(within(t.railRow('c1')).getByText('2')).toBeTruthy();
    expect(t.railRow('c2').textContent).not.toContain('📚');
    expect(within(t.rail()).getByText('Ungrouped')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Only chats with artifacts'));
    await waitFor(() => expect(t.store.state.settings.artHideEmptyChats).toBe(true));
    expect(count()).toBe('2 on the shelf · 1 chat with artifacts');
    expect(t.railRow('c2')).toBeNull();
    expect(within(t.rail()).queryByText('Ungrouped')).toBeNull();
  });

  it('a click picks a chat for the page and a second one lets it go; a workspace head folds its chats', () => {
    const t = open(chats());
    fireEvent.click(t.railRow('c1'));
    expect(t.railRow('c1').className).toContain('active');
    expect(t.page().querySelector('.library-chat-zone h3')?.textContent).toBe('💬 Quest · 2 of its own · drag one up to keep it');
    fireEvent.click(t.railRow('c1'));
    expect(t.page().querySelector('.library-chat-zone')).toBeNull();
    fireEvent.click(within(t.rail()).getByText('W'));
    expect(t.railRow('c1')).toBeNull();
    expect(t.railRow('c3')).toBeTruthy();
  });

  it('a shelf document dropped on a row is attached unless it already is, with the link effect', async () => {
    const t = open(chats());
    const over = transfer();
    fireEvent.dragStart(t.row('s2'), { dataTransfer: over });
    fireEvent.dragOver(t.railRow('c2'), { dataTransfer: over });
    expect(over.dropEffect).toBe('link');
    expect(t.railRow('c2').className).toContain('drop-hot');
    fireEvent.drop(t.railRow('c2'), { dataTransfer: over });
    await waitFor(() => expect(t.current('c2').attachments).toEqual([{ artId: 's2' }]));
    expect(t.railRow('c2').className).not.toContain('drop-hot');
    const before = t.current('c1');
    drag(t.row('s1'), t.railRow('c1'));
    await Promise.resolve();
    expect(t.current('c1')).toBe(before);
  });

  it('takes the dragged document from the page when the web view hides the drag type', async () => {
    const t = open(chats());
    const hidden = { types: [], setData: () => undefined, getData: () => '', effectAllowed: 'all', dropEffect: 'none' };
    fireEvent.dragStart(t.row('s2'), { dataTransfer: hidden });
    fireEvent.dragOver(t.railRow('c3'), { dataTransfer: hidden });
    fireEvent.drop(t.railRow('c3'), { dataTransfer: hidden });
    await waitFor(() => expect(t.current('c3').attachments).toEqual([{ artId: 's2' }]));
  });
});
