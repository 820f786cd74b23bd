// The panel's shelf section (this chat's references to Library documents) and
// the workspace's shared library.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { Conversation } from '../storage/records';
import { testChat, testStore } from '../chat/test-store';
import type { Artifact } from '../storage/artifact-rules';
import { Panel, toolsFor } from './panel-fixtures';

afterEach(cleanup);

const shelfDoc: Artifact = { id: 'd', name: 'World bible', content: 'The sea is green.', scope: 'always' };
const library = testChat('lib', { title: 'Library', library: true, artifacts: [shelfDoc] });

function setup(chats: Conversation[]) {
  const t = testStore([...chats, library]);
  render(<Panel store={t.store} tools={toolsFor(t.store)} />);
  return t;
}

const rowOf = (id: string) => document.querySelector(`[data-shelf="${id}"]`) as HTMLElement;

describe('from the shelf', () => {
  it('the scope chip changes only this chat’s reference', async () => {
    const { current } = setup([testChat('c1', { attachments: [{ artId: 'd' }] }), testChat('c2', { attachments: [{ artId: 'd' }] })]);
    expect(screen.getByText('📚 From the shelf · 1 doc')).toBeTruthy();
    const chip = screen.getByRole('button', { name: '📌 Full' });
    expect(chip.title).toBe('Full — sent in full every turn IN THIS CHAT. Click → Indexed here (other chats unaffected).');
    fireEvent.click(chip);
    await waitFor(() => expect(current('c1').attachments).toEqual([{ artId: 'd', scope: 'ondemand' }]));
    expect(current('c2').attachments).toEqual([{ artId: 'd' }]);
    expect(current('lib').artifacts).toEqual([shelfDoc]);
    fireEvent.click(screen.getByRole('button', { name: '🗂 Indexed' }));
    await waitFor(() => expect(current('c1').attachments).toEqual([{ artId: 'd', scope: 'always' }]));
  });

  it('detaching in one chat leaves the document attached in another and on the shelf', async () => {
    const { current } = setup([testChat('c1', { attachments: [{ artId: 'd' }] }), testChat('c2', { attachments: [{ artId: 'd' }] })]);
    fireEvent.click(screen.getByTitle('Detach from this chat. The document stays on the shelf and in every other chat that uses it.'));
    await waitFor(() => expect(current('c1')).not.toHaveProperty('attachments'));
    expect(current('c2').attachments).toEqual([{ artId: 'd' }]);
    expect(current('lib').artifacts).toEqual([shelfDoc]);
  });

  it('a chat with only a dead reference shows the lists with the warning row, and removing it leaves the empty state', async () => {
    const { current } = setup([testChat('c1', { attachments: [{ artId: 'gone' }] })]);
    expect(screen.queryByText(/^No artifacts yet\./)).toBeNull();
    expect(screen.getByText('📚 From the shelf · 0 docs')).toBeTruthy();
    expect(rowOf('gone').textContent).toContain('⚠ Missing shelf document');
    fireEvent.click(screen.getByTitle('Remove this dead reference'));
    await waitFor(() => expect(current('c1')).not.toHaveProperty('attachments'));
    expect(screen.getByText(/^No artifacts yet\./)).toBeTruthy();
  });

  it('a click on a document opens it on the artifacts page; the head folds the list', () => {
    const { store } = setup([testChat('c1', { attachments: [{ artId: 'd' }, { artId: 'd', scope: 'ondemand' }] })]);
    expect(document.querySelectorAll('[data-shelf]')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'World bible' }));
    expect(store.state.artifactsPage.selected).toEqual({ chatId: 'lib', artifactId: 'd' });
    expect(store.state.mainView).toBe('artifacts');
    fireEvent.click(screen.getByText('📚 From the shelf · 1 doc'));
    expect(rowOf('d')).toBeNull();
    expect(store.state.artifactPanel.shelfCollapsed).toBe(true);
  });
});

describe('workspace group', () => {
  const shared: Artifact[] = [
    { id: 's1', name: 'House style', content: 'Short sentences.' },
    { id: 's2', name: 'Glossary', content: 'Terms.' },
  ];

  function groupSetup(on: string[] = []) {
    const t = testStore([testChat('c1', { artifacts: [{ id: 'own', name: 'Own', content: 'mine' }], groupArtifactsOn: on })]);
    t.store.set({ folders: [{ id: 'f', name: 'Atlas team', createdAt: 1, sharedArtifacts: shared, deletedArtifacts: [{ id: 's2', at: 1 }] }] });
    render(<Panel store={t.store} tools={toolsFor(t.store)} />);
    return t;
  }
  const sharedRow = (id: string) => document.querySelector(`[data-shared="${id}"]`) as HTMLElement;

  it('lists the shared library off by default, and the toggle switches one on for this chat only', async () => {
    const { current } = groupSetup();
    expect(screen.getByText('👥 Group: Atlas team — shared library (2); off until you turn one on')).toBeTruthy();
    expect(sharedRow('s1').className).toContain('dim');
    fireEvent.click(sharedRow('s1').querySelector('[title="Off for this chat — click to send it in this chat."]')!);
    await waitFor(() => expect(current('c1').groupArtifactsOn).toEqual(['s1']));
    expect(sharedRow('s1').className).not.toContain('dim');
    fireEvent.click(sharedRow('s1').querySelector('[title="On for this chat — click to stop sending it here."]')!);
    await waitFor(() => expect(current('c1')).not.toHaveProperty('groupArtifactsOn'));
  });

  it('✕ takes the document off the workspace library with a tombstone, replacing an older one', async () => {
    const { store } = groupSetup(['s2']);
    fireEvent.click(sharedRow('s2').querySelector('[title="Remove from the workspace library (un-share)"]')!);
    await waitFor(() => expect(store.state.folders[0].sharedArtifacts).toEqual([shared[0]]));
    const [tombstone] = store.state.folders[0].deletedArtifacts!;
    expect(tombstone.id).toBe('s2');
    expect(tombstone.at).toBeGreaterThan(1);
    expect(store.state.folders[0].deletedArtifacts).toHaveLength(1);
  });

  it('a click on a name selects it and opens the artifacts panel', () => {
    const { store } = groupSetup();
    fireEvent.click(screen.getByRole('button', { name: 'Glossary' }));
    expect(store.state.artifactPanel.selectedId).toBe('s2');
    expect(store.state.sidePanel).toBe('artifacts');
  });
});
