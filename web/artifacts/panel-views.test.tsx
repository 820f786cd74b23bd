// The panel's view switch, the librarian view (held edits against the fake
// OpenRouter, their folded diffs, dismissing, the ledger) and the shown
// document's editing and history.
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { entry } from '../images/chat-image-fixtures';
import { useFakeProviders } from '../providers/test-fakes';
import { chatBodies, testChat, testStore } from '../chat/test-store';
import type { Artifact } from '../storage/artifact-rules';
import { anvilHostOf } from '../anvil/anvil-host';
import { NO_CHAT_TEXT } from './LibrarianView';
import { ShownArtifact } from './ShownArtifact';
import { numbered, Panel, toolsFor } from './panel-fixtures';
import { inFlightLine } from './view-rules';

const { openrouter } = useFakeProviders('openrouter');
afterEach(cleanup);

const doc = (id: string, extra: Partial<Artifact> = {}): Artifact => ({ id, name: `Doc ${id}`, content: `text of ${id}`, ...extra });

function setup(chatExtra: Parameters<typeof testChat>[1] = {}) {
  const t = testStore([testChat('c', chatExtra)]);
  render(<Panel store={t.store} tools={toolsFor(t.store)} />);
  return t;
}

describe('view switch', () => {
  it('counts enabled artifacts and images, and switches between the three views', () => {
    const { store } = setup({ artifacts: [doc('a'), doc('b'), doc('off', { disabled: true })], imageLibrary: [entry('i1', 1)] });
    expect(screen.getByRole('button', { name: 'Artifacts 2' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Images 1' }));
    expect(screen.getByRole('button', { name: '＋ New image' })).toBeTruthy();
    expect(store.state.artifactPanel.view).toBe('images');

    const advanced = screen.getByRole('button', { name: '⚙ Advanced' });
    fireEvent.click(advanced);
    expect(screen.getByText(/single point of control for artifact writes/)).toBeTruthy();
    fireEvent.click(advanced);
    expect(store.state.artifactPanel.view).toBe('artifacts');
    expect(screen.getByText('Doc a', { selector: 'button' })).toBeTruthy();
  });

  it('shows the counts as bare names when there is nothing, and the librarian asks for a chat', () => {
    const { store } = testStore([testChat('c')]);
    store.set({ activeChatId: null });
    render(<Panel store={store} tools={toolsFor(store)} />);
    expect(screen.getByRole('button', { name: 'Artifacts' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Images' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '⚙ Advanced' }));
    expect(screen.getByText(NO_CHAT_TEXT)).toBeTruthy();
  });
});

describe('librarian view', () => {
  const openLibrarian = () => fireEvent.click(screen.getByRole('button', { name: '⚙ Advanced' }));

  it('shows each held edit as a diff from the current text, folding unchanged runs over four lines', () => {
    const current = numbered(12).join('\n');
    const held = [...numbered(7), 'line eight, rewritten', ...numbered(12).slice(8)].join('\n');
    setup({ artifacts: [doc('a', { name: 'Atlas', content: current, pending: [{ content: held, head: 2, at: 5 }] })] });
    openLibrarian();
    const box = screen.getByText('Atlas').closest('.librarian-held') as HTMLElement;
    expect(within(box).getByText(/— 1 held edit$/)).toBeTruthy();
    expect(box.querySelector('summary')!.textContent).toMatch(new RegExp(`^held edit 1 · head 2 · .+ · ${held.length} ch dismiss$`));
    const rows = [...box.querySelectorAll('.librarian-diff > div')].map((d) => d.textContent);
    expect(rows).toEqual(['⋯ 7 unchanged lines', '− line 8', '+ line eight, rewritten', 'line 9', 'line 10', 'line 11', 'line 12']);
  });

  it('dismiss moves the held edit into the history and logs it', async () => {
    const { current } = setup({ artifacts: [doc('a', { name: 'Atlas', pending: [{ content: 'late text', at: 5 }] })] });
    openLibrarian();
    fireEvent.click(screen.getByRole('button', { name: 'dismiss' }));
    await waitFor(() => expect(screen.getByText(/^None\. When two heads edit/)).toBeTruthy());
    const a = current().artifacts![0];
    expect(a.pending).toBeUndefined();
    expect(a.revisions).toMatchObject([{ content: 'late text', name: 'Atlas (held edit, dismissed)', by: 'librarian' }]);
    expect(screen.getByText(/held edit dismissed — saved to version history, not lost/)).toBeTruthy();
  });

  it('"Merge now" reads "Merging…" while the librarian model runs, then the merged text is the current one', async () => {
    await openrouter.configure({ replies: ['merged: both versions'] });
    const { current } = setup({ artifacts: [doc('a', { name: 'Atlas', content: 'mine', pending: [{ content: 'theirs', at: 5 }] })] });
    openLibrarian();
    fireEvent.click(screen.getByRole('button', { name: 'Merge now' }));
    expect((screen.getByRole('button', { name: 'Merging…' }) as HTMLButtonElement).disabled).toBe(true);
    await waitFor(() => expect(current().artifacts![0].content).toBe('merged: both versions'));
    expect(current().artifacts![0].pending).toBeUndefined();
    const [body] = await chatBodies(openrouter);
    expect(body.messages[1].content).toContain('CURRENT version of "Atlas":\nmine');
    await waitFor(() => expect(screen.queryByRole('button', { name: /Merg/ })).toBeNull());
  });

  it('lists the ledger newest first with its figures, head and detail; an empty ledger says so', () => {
    setup({
      librarianLog: [
        { at: 1, action: 'create', name: 'Atlas' },
        { at: 2, action: 'revise', name: 'Atlas', head: 1, added: 3, removed: 0, detail: 'by reply' },
        { at: 3, action: 'merge', name: 'Map', added: 0, removed: 2 },
      ],
    });
    openLibrarian();
    const rows = [...document.querySelectorAll('.librarian-ledger li')].map((li) => li.textContent!.replace(/^.*?(?= (create|revise|merge) )/, ''));
    expect(rows).toEqual([' merge Map −2', ' revise Atlas +3 · head 1 — by reply', ' create Atlas']);
    cleanup();
    setup();
    openLibrarian();
    expect(screen.getByText('Nothing yet — it fills in as replies create and revise artifacts.')).toBeTruthy();
  });

  it('lists the streaming replies with what they are writing', () => {
    const { store } = setup();
    const writing = 'Intro <artifact title="Map">x</artifact> then <artifact title="Cast">still going';
    store.setGenerations('c', [
      { id: 'g1', head: 1, status: 'streaming', text: writing },
      { id: 'g2', head: 2, status: 'streaming', text: 'plain' },
      { id: 'g3', status: 'queued', text: '' },
    ]);
    openLibrarian();
    const lines = [...document.querySelectorAll('.librarian-flight')].map((d) => d.textContent);
    expect(lines).toEqual([`head 1 · ${writing.length} ch streamed · writing: Map, Cast (open)`, 'head 2 · 5 ch streamed · no artifact tags yet']);
  });

  it('"Use chat model instead" clears the librarian model', async () => {
    const { store } = setup();
    await store.setSetting('librarianModel', 'z-ai/glm-5.2');
    openLibrarian();
    fireEvent.click(screen.getByRole('button', { name: 'Use chat model instead' }));
    await waitFor(() => expect(store.state.settings.librarianModel).toBe(''));
    expect(screen.queryByRole('button', { name: 'Use chat model instead' })).toBeNull();
  });
});

describe('streaming line', () => {
  it.each([
    [{ head: null, text: '<artifact title="A"></artifact>' }, 'head ? · 31 ch streamed · writing: A'],
    [{ head: 2 as const, text: '<ARTIFACT title="A">' }, 'head 2 · 20 ch streamed · writing: A (open)'],
    [{ head: 1 as const, text: '<artifacts> are not tags' }, 'head 1 · 24 ch streamed · no artifact tags yet'],
  ])('%j', (reply, line) => expect(inFlightLine(reply)).toBe(line));
});

describe('shown artifact', () => {
  it('saves an edit as a revision by "edit", the editing text held by the window', async () => {
    const { store, current } = setup({ artifacts: [doc('a', { content: 'first draft' })] });
    fireEvent.click(screen.getByTitle('Edit artifact (snip the fat)'));
    fireEvent.change(screen.getByLabelText('Artifact text'), { target: { value: 'second draft' } });
    expect(store.state.artifactPanel.editing).toEqual({ id: 'a', text: 'second draft' });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(current().artifacts![0].content).toBe('second draft'));
    expect(current().artifacts![0].revisions).toMatchObject([{ content: 'first draft', by: 'edit' }]);
    expect(store.state.artifactPanel.editing).toBeUndefined();
  });

  it('lists versions oldest first with their source and old name, and restores one, keeping the current text', async () => {
    const revisions = [
      { content: 'oldest text', name: 'Early title', at: 1, by: 'model' as const },
      { content: 'middle text', name: 'Doc a', at: 2 },
    ];
    const { current } = setup({ artifacts: [doc('a', { content: 'now text', revisions })] });
    const history = screen.getByText('⟲ 2 earlier versions').closest('details') as HTMLElement;
    const entries = [...history.querySelectorAll('.artifact-revision > summary')];
    expect(entries.map((s) => s.textContent!.split(' · ').slice(0, 2).join(' · '))).toEqual(['v1 · revised by the AI', 'v2 · your manual edit']);
    expect(within(entries[0] as HTMLElement).getByTitle('Title at the time').textContent).toContain('Early title');
    expect(within(entries[1] as HTMLElement).queryByTitle('Title at the time')).toBeNull();
    fireEvent.click(within(entries[0] as HTMLElement).getByRole('button', { name: '↩ Restore' }));
    await waitFor(() => expect(current().artifacts![0].content).toBe('oldest text'));
    expect(current().artifacts![0].revisions!.at(-1)).toMatchObject({ content: 'now text', by: 'restore' });
  });

  it('sets and clears the kind', async () => {
    const { current } = setup({ artifacts: [doc('a')] });
    const kind = screen.getByTitle('Content type — sets how the model is told to treat this artifact');
    fireEvent.change(kind, { target: { value: 'location' } });
    await waitFor(() => expect(current().artifacts![0].kind).toBe('location'));
    fireEvent.change(kind, { target: { value: '' } });
    await waitFor(() => expect(current().artifacts![0]).not.toHaveProperty('kind'));
  });

  it('the reader names the kind by its label and steps through the chat\'s documents with the arrow keys, not while typing', () => {
    const { store, current } = testStore([testChat('c', { artifacts: [{ ...doc('a'), kind: 'location' }, doc('b')] })]);
    render(<ShownArtifact store={store} chat={current()} artifact={current().artifacts![0]} siblings={current().artifacts!} anvil={anvilHostOf(store)} />);
    fireEvent.click(screen.getByText('⛶'));
    expect(screen.getByText('1 / 2')).toBeTruthy();
    expect(document.querySelector('.reader-root')!.textContent).toContain('Location · 1 min read');
    fireEvent.keyDown(window, { key: 'ArrowLeft' });
    expect(screen.getByText('1 / 2')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    expect(screen.getByText('2 / 2')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    expect(screen.getByText('2 / 2')).toBeTruthy();
    fireEvent.keyDown(screen.getByPlaceholderText('Search… (Ctrl+F)'), { key: 'ArrowLeft' });
    expect(screen.getByText('2 / 2')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'ArrowLeft' });
    expect(screen.getByText('1 / 2')).toBeTruthy();
  });

  it('offers ✦ only when the panel passes the analysis, and calls it with the shown artifact', () => {
    const { store, current } = testStore([testChat('c', { artifacts: [doc('a')] })]);
    const asked: string[] = [];
    const shown = (onAnalyze?: (id: string) => void) => (
      <ShownArtifact store={store} chat={current()} artifact={current().artifacts![0]} siblings={current().artifacts!} anvil={anvilHostOf(store)} onAnalyze={onAnalyze} />
    );
    const { rerender } = render(shown((id) => asked.push(id)));
    fireEvent.click(screen.getByText('✦'));
    expect(asked).toEqual(['a']);
    rerender(shown());
    expect(screen.queryByText('✦')).toBeNull();
  });
});
