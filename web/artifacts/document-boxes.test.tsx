// The agent editor (its notes, and the call against the fake OpenRouter) and
// the sections box over the shown document.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useFakeProviders } from '../providers/test-fakes';
import { chatBodies, testChat, testStore } from '../chat/test-store';
import { AGENT_SYSTEM } from '../chat/artifacts/document-tools';
import type { Artifact } from '../storage/artifact-rules';
import { Panel, toolsFor } from './panel-fixtures';
import { NO_HEADINGS_TEXT } from '../chat/artifacts/SectionsBox';

const { openrouter } = useFakeProviders('openrouter');
afterEach(cleanup);

function setup(artifact: Artifact, summary?: string) {
  const t = testStore([testChat('c', { artifacts: [artifact], ...(summary ? { summary } : {}) })]);
  render(<Panel store={t.store} tools={toolsFor(t.store)} />);
  return t;
}

describe('agent editor', () => {
  const doc: Artifact = { id: 'a', name: 'Scene', content: 'alpha\n  beta line  \ngamma' };
  const open = () => fireEvent.click(screen.getByTitle('Edit with a lightweight agent (cheap — it sees only this doc + your notes)'));
  const apply = () => screen.getByRole('button', { name: '✦ Apply with agent' }) as HTMLButtonElement;
  const critique = (line: string, text: string, how: 'enter' | 'add' = 'enter') => {
    fireEvent.click(screen.getByText(line).closest('button')!);
    const input = screen.getByPlaceholderText('What should change on this line?');
    fireEvent.change(input, { target: { value: text } });
    if (how === 'enter') fireEvent.keyDown(input, { key: 'Enter' });
    else fireEvent.click(screen.getByRole('button', { name: 'Add' }));
  };

  it('keeps one critique per line: a second replaces the first, an empty one removes it; apply needs a note', () => {
    setup(doc);
    open();
    expect(screen.getByText('🤖 Edit “Scene” with agent')).toBeTruthy();
    expect(apply().disabled).toBe(true);
    critique('beta line', 'first thought');
    critique('beta line', 'second thought', 'add');
    expect(screen.queryByText('📝 first thought')).toBeNull();
    expect(screen.getByText('📝 second thought')).toBeTruthy();
    expect(apply().disabled).toBe(false);
    critique('beta line', '   ');
    expect(screen.queryByText(/📝/)).toBeNull();
    expect(apply().disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Overall instruction'), { target: { value: 'Tighten.' } });
    expect(apply().disabled).toBe(false);
  });

  it('sends the document and the notes, with the summary when asked, and accepting revises it by "agent"', async () => {
    await openrouter.configure({ replies: ['```\nalpha\nBETA\ngamma\n```'] });
    const { current, store } = setup(doc, 'Mira reached the coast.');
    open();
    critique('gamma', 'end on a question');
    critique('beta line', 'sharper');
    fireEvent.change(screen.getByLabelText('Overall instruction'), { target: { value: '  Tighten.  ' } });
    fireEvent.click(screen.getByLabelText('Give the agent the story summary for context (slightly pricier)'));
    fireEvent.click(apply());
    expect(screen.getByRole('button', { name: 'Editing…' })).toBeTruthy();
    const proposal = (await screen.findByLabelText('Proposed edit')) as HTMLTextAreaElement;
    expect(proposal.value).toBe('alpha\nBETA\ngamma');

    const [body] = await chatBodies(openrouter);
    expect(body.temperature).toBe(0.3);
    expect(body.model).toBe('z-ai/glm-5.2');
    expect(body.messages).toEqual([
      { role: 'system', content: `${AGENT_SYSTEM}\n\nStory-so-far context (for understanding only — do NOT copy it into the document):\nMira reached the coast.` },
      {
        role: 'user',
        content:
          'Overall instruction:\nTighten.\n\nLine-specific critiques:\n- line 2 ("beta line"): sharper\n- line 3 ("gamma"): end on a question\n\nDocument to edit:\nalpha\n  beta line  \ngamma',
      },
    ]);

    fireEvent.change(proposal, { target: { value: 'alpha\nBETA!\ngamma' } });
    fireEvent.click(screen.getByRole('button', { name: '✓ Accept' }));
    await waitFor(() => expect(current().artifacts![0].content).toBe('alpha\nBETA!\ngamma'));
    expect(current().artifacts![0].revisions).toMatchObject([{ content: doc.content, by: 'agent' }]);
    expect(store.state.artifactPanel.agent).toBeUndefined();
    expect(screen.queryByText('🤖 Edit “Scene” with agent')).toBeNull();
  });

  it('a failed call shows in the banner and keeps the notes; nothing is written', async () => {
    const { current, store } = setup(doc);
    open();
    critique('alpha', 'louder');
    fireEvent.change(screen.getByLabelText('Overall instruction'), { target: { value: 'Rewrite [fake:500]' } });
    fireEvent.click(apply());
    await waitFor(() => expect(store.state.appError).toBeTruthy());
    await waitFor(() => expect(apply().disabled).toBe(false));
    expect(screen.getByText('📝 louder')).toBeTruthy();
    expect((screen.getByLabelText('Overall instruction') as HTMLTextAreaElement).value).toBe('Rewrite [fake:500]');
    expect(current().artifacts![0]).toEqual(doc);
  });

  it('"↩ Back to notes" returns to the notes as they were', async () => {
    await openrouter.configure({ replies: ['new text'] });
    setup(doc);
    open();
    fireEvent.change(screen.getByLabelText('Overall instruction'), { target: { value: 'Shorter.' } });
    fireEvent.click(apply());
    await screen.findByLabelText('Proposed edit');
    fireEvent.click(screen.getByRole('button', { name: '↩ Back to notes' }));
    expect((screen.getByLabelText('Overall instruction') as HTMLTextAreaElement).value).toBe('Shorter.');
  });
});

describe('sections box', () => {
  const book: Artifact = { id: 'b', name: 'Book', content: 'Preface words.\n\n# One\nfirst part\n## One A\nsub part\n# Two\nsecond part here' };
  const openSections = () => fireEvent.click(screen.getByTitle(/^Sections — split this doc into parts/));
  const pick = (title: string) => fireEvent.click(screen.getByRole('checkbox', { name: new RegExp(`^ ?${title} \\d`) }));

  it('offers no split for a document without headings', () => {
    setup({ id: 'p', name: 'Plain', content: 'just some text\nover two lines' });
    openSections();
    expect(screen.getByText(NO_HEADINGS_TEXT)).toBeTruthy();
    expect(screen.queryByRole('button', { name: /^Split into/ })).toBeNull();
  });

  it('extracts the picked sections verbatim into one new on-demand artifact, selected, and closes', async () => {
    const { current, store } = setup(book);
    openSections();
    expect(screen.getByText('4 parts · 0 picked')).toBeTruthy();
    pick('One');
    expect(screen.getByText('4 parts · 1 picked')).toBeTruthy();
    expect(screen.getByText('Picked: 3 of 13 words.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Extract to one artifact' }));
    await waitFor(() => expect(current().artifacts).toHaveLength(2));
    const extract = current().artifacts![1];
    expect(extract).toMatchObject({ name: 'Book — extract', content: '# One\nfirst part\n## One A\nsub part', scope: 'ondemand' });
    expect(store.state.artifactPanel.selectedId).toBe(extract.id);
    expect(store.state.artifactsPage.selected).toEqual({ chatId: 'c', artifactId: extract.id });
    expect(store.state.artifactPanel.sectionsFor).toBeUndefined();
  });

  it('splits into one artifact per picked section; select all and clear set the picks', async () => {
    const { current, store } = setup(book);
    openSections();
    fireEvent.click(screen.getByRole('button', { name: 'Select all' }));
    expect(screen.getByRole('button', { name: 'Split into 4 artifacts' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect((screen.getByRole('button', { name: 'Split into 0 artifacts' }) as HTMLButtonElement).disabled).toBe(true);
    pick('Two');
    pick('One A');
    fireEvent.click(screen.getByRole('button', { name: 'Split into 2 artifacts' }));
    await waitFor(() => expect(current().artifacts).toHaveLength(3));
    expect(current().artifacts!.slice(1).map((a) => [a.name, a.content, a.scope])).toEqual([
      ['Book — One A', '## One A\nsub part', 'ondemand'],
      ['Book — Two', '# Two\nsecond part here', 'ondemand'],
    ]);
    expect(store.state.artifactPanel.selectedId).toBe(current().artifacts![1].id);
  });
});
