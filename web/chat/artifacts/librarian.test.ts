// @vitest-environment node
// The librarian's merge of held edits against the fake providers, for the
// case where the document changes while the merge's model call runs.
import { describe, expect, it } from 'vitest';
import { heldStreams, modelCalls, releaseStreams, TEST_SETTINGS, testChat, testStore } from '../test-store';
import { until, useFakeProviders } from '../../providers/test-fakes';
import { createLibrarian, MERGE_CHANGED } from './librarian';
import type { Artifact } from '../../storage/artifact-rules';

const { openrouter } = useFakeProviders('openrouter');

describe('merging held edits', () => {
  it('an edit made while the merge call runs is kept, and so is the held edit', async () => {
    await openrouter.configure({ replies: ['MERGED DOCUMENT'] });
    const held = { content: 'Held version [fake:hold]', head: 2 as const, at: 5 };
    const doc: Artifact = { id: 'd', name: 'Doc', content: 'Current version', pending: [held] };
    const t = testStore([testChat('c', { artifacts: [doc] })], TEST_SETTINGS);
    const librarian = createLibrarian(t.store, { streamChatCompletion: modelCalls.streamChatCompletion, now: () => 10 });
    const artifact = () => (t.current().artifacts as Artifact[])[0];

    const merge = librarian.mergeHeldEdits('c', 'Doc');
    await until(async () => (await heldStreams(openrouter)) === 1, 'the merge call holding');
    await t.store.commitConversation({ ...t.current(), artifacts: [{ ...artifact(), content: 'Edited by the user meanwhile' }] });
    await releaseStreams(openrouter);
    await merge;

    expect(artifact().content).toBe('Edited by the user meanwhile');
    expect(artifact().pending).toEqual([held]);
    expect(t.current().librarianLog!.at(-1)).toMatchObject({ action: 'merge', detail: `FAILED: ${MERGE_CHANGED}` });
    expect(t.events('librarian_merge_fail')).toEqual([MERGE_CHANGED]);
  });
});
