import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useFrame } from '../../store/use-frame';
import { testChat, testStore } from '../test-store';
import { createCodex } from './codex';
import { CodexProposals } from './CodexProposals';
import { parseCodexTags } from './reply-tags';

afterEach(cleanup);

function setup(extra: Parameters<typeof testChat>[1] = {}) {
  const proposals = parseCodexTags(
    'Noted. <codex reason="age fixed">CORRECTION: Sarah is 34, not 29</codex> and <codex reason="new place">The **Mill** stands by the river</codex>',
  ).proposals.map((p, i) => ({ ...p, id: `p${i}` }));
  const t = testStore([testChat('c', { codexProposals: proposals, ...extra })]);
  const codex = createCodex(t.store, { streamChatCompletion: async () => '', runExclusive: async () => false });
  function Bars() {
    const state = useFrame(t.store);
    return <CodexProposals chat={state.conversations[0]} codex={codex} />;
  }
  render(<Bars />);
  return t;
}

const button = (name: string, i = 0) => screen.getAllByRole('button', { name })[i];

describe('the codex proposals', () => {
  it('lists each proposal with its reason and content; approving one appends it to a new codex and leaves the other', async () => {
    const t = setup();
    expect(screen.getByText('📝 2 proposed codex updates — your call')).toBeTruthy();
    expect(screen.getByText('age fixed')).toBeTruthy();
    expect(screen.getByText('Mill').tagName).toBe('STRONG');
    await act(async () => fireEvent.click(button('✓ Approve → codex', 0)));
    const chat = t.current();
    expect(chat.artifacts?.[0]).toMatchObject({ name: 'Codex', compiled: true, content: 'CORRECTION: Sarah is 34, not 29' });
    expect(chat.codexProposals?.map((p) => p.id)).toEqual(['p1']);
    expect(screen.getByText('📝 1 proposed codex update — your call')).toBeTruthy();
    expect(screen.queryByRole('button', { name: '✓ Approve all' })).toBeNull();
  });

  it('"Approve all" appends every proposal to the existing codex at once', async () => {
    const t = setup({ artifacts: [{ id: 'k', name: 'World', content: 'Old canon.  ', compiled: true }] });
    await act(async () => fireEvent.click(button('✓ Approve all')));
    expect(t.current().artifacts?.[0].content).toBe('Old canon.\n\nCORRECTION: Sarah is 34, not 29\n\nThe **Mill** stands by the river');
    expect(t.current().codexProposals).toEqual([]);
    expect(screen.queryByLabelText('Proposed codex updates')).toBeNull();
  });

  it('rejecting drops a proposal without touching the artifacts; "Reject all" clears the rest', async () => {
    const t = setup();
    await act(async () => fireEvent.click(button('✕ Reject', 1)));
    expect(t.current().codexProposals?.map((p) => p.id)).toEqual(['p0']);
    expect(t.current().artifacts ?? []).toEqual([]);
    await act(async () => fireEvent.click(button('✕ Reject')));
    expect(screen.queryByLabelText('Proposed codex updates')).toBeNull();
  });
});
