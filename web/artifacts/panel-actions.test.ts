// @vitest-environment node
// The panel's actions bound to the store leave the records alone once their
// chat, workspace, artifact or container is gone.
import { describe, expect, it } from 'vitest';
import { modelCalls, testChat, testStore } from '../chat/test-store';
import type { Artifact } from '../storage/artifact-rules';
import { createPanelActions, type PanelActions } from './panel-actions';

const art = (id: string, extra: Partial<Artifact> = {}): Artifact => ({ id, name: id, content: `${id} text`, ...extra });

function setup() {
  const frame = testStore([testChat('c', { artifacts: [art('a', { container: 'box' })], artifactContainers: [{ id: 'box', name: 'Box' }] })]);
  frame.store.set({ folders: [{ id: 'f', name: 'W', collapsed: false, sharedArtifacts: [art('s')] }] });
  let at = 100;
  return { ...frame, actions: createPanelActions(frame.store, { streamChatCompletion: modelCalls.streamChatCompletion, now: () => ++at }) };
}

describe('gone records', () => {
  it.each<[string, (a: PanelActions) => Promise<unknown> | void]>([
    ['a kind for a gone artifact', (a) => a.setKind('gone', 'item')],
    ['a mode for a gone artifact', (a) => a.cycleMode('gone')],
    ['a move into a gone container', (a) => a.moveArtifact('a', 'gone')],
    ['a rename of a gone container', (a) => a.renameContainer('gone', 'X')],
    ['the modes of a gone container', (a) => a.setContainerMode('gone', 'off')],
    ['a container made from a gone artifact', (a) => a.createContainer('gone')],
    ['a share of a gone artifact', (a) => a.shareArtifact('gone')],
    ['a bundle of a gone container', (a) => a.sendBundleToShelf('gone')],
    ['a process chat of a gone artifact', (a) => a.startProcessChat('gone')],
    ['a copy into a gone chat', (a) => a.copyArtifactToChat('a', 'gone')],
  ])('%s changes nothing', async (_what, run) => {
    const { store, actions } = setup();
    const before = { conversations: store.state.conversations, folders: store.state.folders, notice: store.state.notice };
    await run(actions);
    expect({ conversations: store.state.conversations, folders: store.state.folders, notice: store.state.notice }).toEqual(before);
  });

  it('with no chat on screen, the chat actions change nothing', async () => {
    const { store, actions } = setup();
    store.set({ activeChatId: null });
    const before = store.state.conversations;
    await actions.deleteArtifact('a');
    await actions.deleteContainer('box');
    await actions.toggleContainer('box');
    await actions.shareArtifact('a');
    expect(store.state.conversations).toBe(before);
    expect(store.state.folders[0].sharedArtifacts!.map((a) => a.id)).toEqual(['s']);
  });
});
