// The artifacts panel's lists over the real store: rows and their menu,
// containers and their bundle menu, the empty state, and drag and drop inside
// the panel and onto a sidebar chat row.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AnvilHost } from '../anvil/anvil-host';
import { ChatRow } from '../app/frame/ChatRow';
import { useFrame } from '../store/use-frame';
import type { FrameStore } from '../store/frame-store';
import type { Conversation } from '../storage/records';
import { testChat, testStore } from '../chat/test-store';
import type { Artifact } from '../storage/artifact-rules';
import { ArtifactsPanel } from './ArtifactsPanel';
import { registerChatRowDrop } from './register';

afterEach(cleanup);

globalThis.ResizeObserver ??= class {
  observe() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const art = (id: string, name: string, extra: Partial<Artifact> = {}): Artifact => ({ id, name, content: `${name} text`, ...extra });

function Panel({ store }: { store: FrameStore }) {
  useFrame(store);
  return <ArtifactsPanel store={store} chat={store.activeChat()} anvil={{} as AnvilHost} />;
}

function setup(chats: Conversation[]) {
  const frame = testStore(chats);
  const view = render(<Panel store={frame.store} />);
  const artifacts = (id = chats[0].id) => frame.current(id).artifacts as Artifact[];
  return { ...frame, view, artifacts };
}

const row = (id: string) => document.querySelector<HTMLElement>(`.artifact-row[data-artifact="${id}"]`)!;
const click = (el: Element) => act(async () => void fireEvent.click(el));
const openMenu = (id: string) => click(within(row(id)).getByTitle('More…'));
const menu = () => screen.getByRole('menu');
const entries = () => within(menu()).queryAllByRole('menuitem').map((b) => b.textContent);
const choose = (label: string, value: string) =>
  act(async () => void fireEvent.change(within(within(menu()).getByText(label).closest('label')!).getByRole('combobox'), { target: { value } }));

describe('an artifact row', () => {
  it('shows kind, size, held edits and the mode chip, which cycles through the modes', async () => {
    const { artifacts } = setup([
      testChat('c', {
        artifacts: [art('h', 'Hero', { kind: 'location', pending: [{ content: 'x', at: 1 }, { content: 'y', at: 2 }] }), art('m', 'Map', { scope: 'ondemand' })],
        recalled: [{ id: 'm', turn: 0 }],
      }),
    ]);
    expect(screen.getByText('⑂ 2 held edits waiting — review in Advanced')).toBeTruthy();
    const hero = row('h');
    expect(within(hero).getByText('📍 Hero').getAttribute('title')).toBe('Location — Hero\n2 words · ~3 tok');
    expect(within(hero).getByText('2w · ~3 tok')).toBeTruthy();
    expect(within(hero).getByText('⑂ merging 2').getAttribute('title')).toBe('Parallel edits held (2) — the next reply will merge them into one master version.');
    expect(within(row('m')).getByText('🔎 Loaded').getAttribute('title')).toBe('Indexed — currently loaded by a recall. Click → Off.');
    const chip = () => hero.querySelector('.artifact-mode')!;
    expect(chip().textContent).toBe('📌 Full');
    for (const next of ['🧠 Advanced', '🗂 Indexed', '○ Off', '📌 Full']) {
      await click(chip());
      expect(chip().textContent).toBe(next);
    }
    expect(artifacts()[0]).toMatchObject({ scope: 'always' });
    expect(artifacts()[0].disabled).toBeUndefined();
  });

  it('the held-edit banner opens the librarian view; a chat with only a dead shelf reference shows the lists', async () => {
    const { store } = setup([testChat('c', { artifacts: [art('h', 'Hero', { pending: [{ content: 'x', at: 1 }] })] }), testChat('d', { attachments: [{ artId: 'gone' }] })]);
    await click(screen.getByText('⑂ 1 held edit waiting — review in Advanced'));
    expect(store.state.artifactPanel.view).toBe('advanced');
    await act(async () => store.openChat('d'));
    expect(screen.queryByText(/No artifacts yet/)).toBeNull();
    expect(screen.getByText('● Full')).toBeTruthy();
    await act(async () => store.openChat('none'));
    expect(screen.getByText(/No artifacts yet/)).toBeTruthy();
  });
});

describe('the shown document', () => {
  it('a converted PDF shows its text without the comment line it carries for the models', () => {
    setup([testChat('c', { artifacts: [art('d', 'Report', { content: '<!-- digested from Report.pdf — text layer -->\n\n# Title\n\nBody.' })] })]);
    const shown = document.querySelector('.md')!;
    expect(shown.querySelector('h1')?.textContent).toBe('Title');
    expect(shown.textContent).not.toContain('digested from');
  });
});

describe('the row menu', () => {
  const chats = () => [
    testChat('c', { title: 'Here', artifacts: [art('h', 'Hero'), art('x', 'World & canon (compiled)', { compiled: true })] }),
    testChat('o', { title: 'Other', updatedAt: 5 }),
    testChat('u', { title: '' }),
    testChat('v', { title: 'Voice', voice: true }),
    testChat('l', { title: 'Library', library: true }),
    testChat('a', { title: 'Archived', archived: true }),
  ];

  it('offers every entry; "Send to group" only in a workspace chat and never for the codex', async () => {
    const all = ['✦ Analyze', '✎ Edit', '🤖 Edit with agent', '👥 Send to group', '⤓ Download', '🗑 Delete'];
    const { store } = setup(chats());
    await openMenu('h');
    expect(entries()).toEqual(all);
    const options = (label: string) => [...within(within(menu()).getByText(label).closest('label')!).getAllByRole('option')].map((o) => o.textContent);
    expect(options('🏷 Type')).toEqual(['— none —', '📜 Codex / Canon', '👤 Primary Characters', '👥 Secondary Characters', '📍 Location', '🎒 Item', '✍️ Style & Humanization', '🎯 Goals / Direction', '✅ Corrections']);
    expect(options('📦 Container')).toEqual(['— Ungrouped —', '＋ New container…']);
    expect(options('↗ Use in')).toEqual(['— chat —', '＋ New chat', 'Other', 'Untitled']);
    await click(document.querySelector('.menu-backdrop')!);
    expect(screen.queryByRole('menu')).toBeNull();
    await openMenu('x');
    expect(entries()).not.toContain('👥 Send to group');
    store.closeMenu();
    await act(async () => void store.patchConversation('c', { folderId: undefined }));
    await openMenu('h');
    expect(entries()).not.toContain('👥 Send to group');
  });

  it('copies into another chat, shares to the workspace shelf, and starts a process chat', async () => {
    const { store, artifacts } = setup(chats());
    await openMenu('h');
    await choose('↗ Use in', 'o');
    expect(artifacts('o')).toEqual([expect.objectContaining({ name: 'Hero', sourceId: 'h', sourceChatId: 'c', disabled: false })]);
    expect(store.state.notice).toBe('Copied “Hero” → “Other”');

    await openMenu('h');
    await click(within(menu()).getByText('👥 Send to group'));
    expect(store.state.folders[0].sharedArtifacts).toEqual([expect.objectContaining({ id: 'h', sourceId: 'h', sourceChatId: 'c', disabled: false })]);
    expect(store.state.notice).toBe('Shared to workspace library');

    await openMenu('h');
    await choose('↗ Use in', '__new__');
    const [first] = store.state.conversations;
    expect(first).toMatchObject({ title: 'Process: Hero', mode: 'dual', folderId: 'f', model: store.state.settings.model });
    expect(store.state.activeChatId).toBe(first.id);
    expect(first.artifacts).toEqual([expect.objectContaining({ name: 'Hero', scope: 'always', sourceId: 'h', sourceChatId: 'c' })]);
  });

  it('sets the kind, makes a container from the artifact, edits and deletes without asking', async () => {
    const { store, artifacts, current } = setup(chats());
    await openMenu('h');
    await choose('🏷 Type', 'item');
    expect(artifacts()[0].kind).toBe('item');
    await openMenu('h');
    await choose('📦 Container', '__new__');
    const [box] = current().artifactContainers!;
    expect(box.name).toBe('New container');
    expect(artifacts()[0].container).toBe(box.id);
    expect((screen.getByLabelText('Container name') as HTMLInputElement).value).toBe('New container');
    await openMenu('h');
    await click(within(menu()).getByText('✎ Edit'));
    expect(store.state.artifactPanel).toMatchObject({ selectedId: 'h', editing: { id: 'h', text: 'Hero text' } });
    await openMenu('h');
    await click(within(menu()).getByText('🗑 Delete'));
    expect(artifacts().map((a) => a.id)).toEqual(['x']);
    expect(current().deletedArtifacts).toEqual([{ id: 'h', at: expect.any(Number) }]);
  });
});

describe('containers', () => {
  const boxed = () =>
    testChat('c', {
      artifacts: [art('a', 'A', { container: 'box' }), art('b', 'B', { container: 'box', scope: 'ondemand' }), art('d', 'D', { container: 'box', disabled: true }), art('e', 'E', { container: 'box', scope: 'ondemand', cardIndex: true })],
      artifactContainers: [{ id: 'box', name: 'Cast' }, { id: 'empty', name: 'Spare', collapsed: true }],
    });
  const head = (id: string) => document.querySelector<HTMLElement>(`[data-container="${id}"] .artifact-container-head`)!;

  it('count their members by mode, fold, and show the drop row when nothing is loose', async () => {
    setup([boxed()]);
    expect(within(head('box')).getByText('📦 Cast · 4 docs · 1 📌 1 🧠 1 🗂')).toBeTruthy();
    expect(within(head('empty')).getByText('📦 Spare · 0 docs')).toBeTruthy();
    expect(screen.getByText(/drop here to remove from a container/).closest('.artifact-drop-row')!.textContent).toBe('Ungrouped — drop here to remove from a container');
    await click(within(head('box')).getByTitle('Collapse'));
    expect(row('a')).toBeNull();
    await click(within(head('empty')).getByTitle('Expand'));
    expect(screen.getByText('Empty — drag a doc here, or use a row\'s ⋯ → Container.')).toBeTruthy();
  });

  it('rename: Enter and leaving the field save (blank is "Untitled"), Escape cancels', async () => {
    const { current } = setup([boxed()]);
    const rename = async (finish: (input: HTMLElement) => void, text: string) => {
      await openBundle('box');
      await click(within(menu()).getByText('✎ Rename'));
      const input = screen.getByLabelText('Container name');
      await act(async () => void fireEvent.change(input, { target: { value: text } }));
      await act(async () => finish(input));
      return current().artifactContainers![0].name;
    };
    expect(await rename((i) => fireEvent.keyDown(i, { key: 'Enter' }), ' Heroes ')).toBe('Heroes');
    expect(await rename((i) => fireEvent.keyDown(i, { key: 'Escape' }), 'Lost')).toBe('Heroes');
    expect(screen.queryByLabelText('Container name')).toBeNull();
    expect(await rename((i) => fireEvent.blur(i), '  ')).toBe('Untitled');
  });

  const openBundle = (id: string) => click(within(head(id)).getByTitle('Bundle actions…'));

  it('the bundle menu sets every member\'s mode, sends the bundle to the group, and deletes the container keeping its docs', async () => {
    const { store, artifacts, current } = setup([boxed()]);
    await openBundle('box');
    expect(within(menu()).getByText('📦 Cast')).toBeTruthy();
    expect(within(menu()).getByText('4 docs — set the whole bundle:')).toBeTruthy();
    expect(entries()).toEqual(['📌 All Full', '🧠 All Advanced', '🗂 All Indexed', '○ All Off', '✦ Analyze bundle', '👥 Send bundle to group', '⤓ Download bundle', '✎ Rename', '🗑 Delete container (keeps docs)']);
    await click(within(menu()).getByText('○ All Off'));
    expect(artifacts().map((a) => a.disabled)).toEqual([true, true, true, true]);
    await openBundle('box');
    await click(within(menu()).getByText('📌 All Full'));
    expect(artifacts().map((a) => [a.disabled, a.scope, a.cardIndex])).toEqual(Array(4).fill([undefined, 'always', undefined]));
    await openBundle('box');
    await click(within(menu()).getByText('👥 Send bundle to group'));
    expect(store.state.folders[0].sharedArtifacts!.map((a) => a.id)).toEqual(['a', 'b', 'd', 'e']);
    expect(store.state.notice).toBe('Sent bundle to workspace library');
    await openBundle('box');
    await click(within(menu()).getByText(/Delete container/));
    expect(current().artifactContainers!.map((c) => c.id)).toEqual(['empty']);
    expect(artifacts().map((a) => [a.id, a.container])).toEqual([['a', undefined], ['b', undefined], ['d', undefined], ['e', undefined]]);
    expect(screen.getByText('Ungrouped')).toBeTruthy();

    await act(async () => void store.patchConversation('c', { folderId: undefined }));
    await openBundle('empty');
    expect(entries()).not.toContain('👥 Send bundle to group');
  });

  it('"＋ New container" adds one and opens its name for editing', async () => {
    const { current } = setup([testChat('c', { artifacts: [art('a', 'A')] })]);
    await click(screen.getByTitle('Create an in-panel folder to group artifacts'));
    expect(current().artifactContainers).toEqual([{ id: expect.any(String), name: 'New container' }]);
    expect(screen.getByLabelText('Container name')).toBeTruthy();
  });
});

describe('the new-artifact editor', () => {
  it('saves the draft as an always-sent artifact and selects it; "Name it" is offered only for content without a name', async () => {
    const { store, artifacts } = setup([testChat('c', { artifacts: [art('a', 'A')] })]);
    await click(screen.getByText('＋ New artifact'));
    const nameIt = () => screen.getByText('✨ Name it') as HTMLButtonElement;
    const save = () => screen.getByText('Save artifact') as HTMLButtonElement;
    const type = (placeholder: RegExp, value: string) => act(async () => void fireEvent.change(screen.getByPlaceholderText(placeholder), { target: { value } }));
    expect([nameIt().disabled, nameIt().title, save().disabled]).toEqual([true, 'Paste the content first — the name is read from it.', true]);
    await type(/Paste or type the content/, 'The keep stands on the cliff.');
    expect([nameIt().disabled, nameIt().title, save().disabled]).toEqual([false, 'Read the content and name it. Uses the cheap helper model.', false]);
    expect(screen.getByText('6 words · ~8 tok')).toBeTruthy();
    await type(/Artifact name/, '  Keep  ');
    expect([nameIt().disabled, nameIt().title]).toEqual([true, 'Clear the name field to auto-name this document.']);
    await click(save());
    const saved = artifacts()[1];
    expect(saved).toMatchObject({ name: 'Keep', content: 'The keep stands on the cliff.', scope: 'always' });
    expect(store.state.artifactPanel).toMatchObject({ selectedId: saved.id, draft: undefined });
    expect(row(saved.id).classList.contains('selected')).toBe(true);
  });

  it('without a chat on screen the draft lands in a new chat, which opens', async () => {
    const { store } = setup([testChat('c')]);
    await act(async () => store.goQuickHome());
    await click(screen.getByText('＋ New artifact', { selector: 'button' }));
    await act(async () => void fireEvent.change(screen.getByPlaceholderText(/Paste or type/), { target: { value: 'Loose notes' } }));
    await click(screen.getByText('Save artifact'));
    const opened = store.activeChat()!;
    expect(opened.id).not.toBe('c');
    expect(opened.artifacts).toEqual([expect.objectContaining({ name: 'Untitled', content: 'Loose notes' })]);
  });
});

/** A drag's data as the browser hands it to drop targets. */
function dragData() {
  const data: Record<string, string> = {};
  return {
    get types() {
      return Object.keys(data);
    },
    setData: (type: string, value: string) => void (data[type] = value),
    getData: (type: string) => data[type] ?? '',
    effectAllowed: 'all',
    dropEffect: 'none',
  };
}

describe('drag and drop', () => {
  it('moves an artifact into a container and out again through the drop row', async () => {
    const { artifacts } = setup([testChat('c', { artifacts: [art('a', 'A')], artifactContainers: [{ id: 'box', name: 'Cast' }] })]);
    const dataTransfer = dragData();
    await act(async () => void fireEvent.dragStart(row('a'), { dataTransfer }));
    expect(dataTransfer.getData('application/x-pellin-artifact')).toBe('a');
    const header = document.querySelector('[data-container="box"] .artifact-container-head')!;
    await act(async () => void fireEvent.dragOver(header, { dataTransfer }));
    expect(header.classList.contains('drop-hover')).toBe(true);
    expect(dataTransfer.dropEffect).toBe('move');
    await act(async () => void fireEvent.drop(header, { dataTransfer }));
    expect(artifacts()[0].container).toBe('box');

    const out = dragData();
    await act(async () => void fireEvent.dragStart(row('a'), { dataTransfer: out }));
    const dropRow = screen.getByText(/drop here to remove/).closest('.artifact-drop-row')!;
    await act(async () => void fireEvent.dragOver(dropRow, { dataTransfer: out }));
    await act(async () => void fireEvent.drop(dropRow, { dataTransfer: out }));
    expect(artifacts()[0].container).toBeUndefined();
  });

  it('a drop on a sidebar chat row copies the artifact into that chat', async () => {
    // The row takes the drop once it is registered, as the app does.
    registerChatRowDrop();
    const { store, artifacts } = setup([testChat('c', { artifacts: [art('a', 'Hero', { container: 'box' })], artifactContainers: [{ id: 'box', name: 'Cast' }] }), testChat('t', { title: 'Target', artifacts: [art('keep', 'hero', { content: 'old' })] })]);
    const selection = { on: false, ticked: false, byWorkspace: false, toggle: () => undefined };
    render(<ChatRow store={store} chat={store.state.conversations[1]} selection={selection} onAskDelete={() => undefined} />);
    const target = document.querySelector('.chat-row[data-chat-id="t"]')!;
    const dataTransfer = dragData();
    await act(async () => void fireEvent.dragStart(row('a'), { dataTransfer }));
    await act(async () => void fireEvent.dragOver(target, { dataTransfer }));
    expect(dataTransfer.dropEffect).toBe('copy');
    await act(async () => void fireEvent.drop(target, { dataTransfer }));
    expect(artifacts('t')).toEqual([expect.objectContaining({ id: 'keep', name: 'Hero', content: 'Hero text', sourceId: 'a', sourceChatId: 'c', disabled: false })]);
    expect(artifacts('t')[0].container).toBeUndefined();
    expect(store.state.notice).toBe('Copied “Hero” → “Target”');

    // A drag that allows only moving still lands.
    const moving = dragData();
    moving.effectAllowed = 'move';
    moving.setData('application/x-pellin-artifact', 'a');
    await act(async () => void fireEvent.dragOver(target, { dataTransfer: moving }));
    expect(moving.dropEffect).toBe('move');
  });
});

describe('downloads', () => {
  it('"Download all" saves every artifact under the chat\'s safe name and flashes the note for 2.2 seconds', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { createObjectURL, revokeObjectURL } = URL;
    const saved: { name: string; text: Promise<string> }[] = [];
    URL.createObjectURL = (blob: Blob) => {
      const reader = new FileReader();
      const text = new Promise<string>((resolve) => reader.addEventListener('load', () => resolve(String(reader.result))));
      reader.readAsText(blob);
      saved.push({ name: '', text });
      return 'blob:x';
    };
    URL.revokeObjectURL = () => undefined;
    const clickLink = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      saved[saved.length - 1].name = this.download;
    });
    try {
      setup([testChat('c', { title: 'Story: Part 1/2', artifacts: [art('a', 'A'), art('b', 'B', { disabled: true })] })]);
      await click(screen.getByText('⤓ Download all (2)'));
      expect(saved[0].name).toBe('Story_Part_1_2-artifacts.md');
      expect(await saved[0].text).toBe('# A\n\nA text\n\n---\n\n# B (hidden)\n\nB text');
      expect(screen.getByText('✓ saved to Downloads')).toBeTruthy();
      await act(async () => void vi.advanceTimersByTime(2_199));
      expect(screen.queryByText('✓ saved to Downloads')).toBeTruthy();
      await act(async () => void vi.advanceTimersByTime(1));
      expect(screen.queryByText('✓ saved to Downloads')).toBeNull();
    } finally {
      clickLink.mockRestore();
      Object.assign(URL, { createObjectURL, revokeObjectURL });
      vi.useRealTimers();
    }
  });
});
