// @vitest-environment node
// The analysis of an artifact or a container against the fake providers: what
// is sent, what is shown, what is kept and where, and the failures.
import { describe, expect, it } from 'vitest';
import { useFakeProviders } from '../providers/test-fakes';
import { chatBodies, modelCalls, TEST_SETTINGS, testChat, testStore } from '../chat/test-store';
import type { Artifact } from '../storage/artifact-rules';
import { ANALYSIS_SYSTEM, createArtifactAnalysis } from './artifact-analysis';

const { openrouter, venice } = useFakeProviders('openrouter', 'venice');

const hero: Artifact = { id: 'h', name: 'Hero', content: 'Kim is the captain.', container: 'cast' };
const villain: Artifact = { id: 'v', name: 'Villain', content: 'Vos wants the ship.', container: 'cast' };
const loose: Artifact = { id: 'l', name: 'Map', content: 'North is cold.' };

function setup(settings = TEST_SETTINGS, model = 'z-ai/glm-5.2') {
  const frame = testStore([testChat('c', { model, artifacts: [hero, villain, loose], artifactContainers: [{ id: 'cast', name: 'Cast' }, { id: 'none', name: 'Empty' }] })], settings);
  return { ...frame, analysis: createArtifactAnalysis(frame.store, { streamChatCompletion: modelCalls.streamChatCompletion }) };
}

const artifactsNow = (current: () => { artifacts?: unknown[] }) => current().artifacts as Artifact[];

describe('analyzeArtifact', () => {
  it('sends the artifact alone to the chat model at 0.3, unwraps a whole fence, and keeps it beside the artifact', async () => {
    await openrouter.configure({ rules: [{ system: 'sharp analyst', text: '```markdown\n## Facts\n- Kim captains.\n```' }] });
    const { store, analysis, current } = setup();
    await analysis.analyzeArtifact({ kind: 'artifact', id: 'h' });
    const [body, ...more] = await chatBodies(openrouter);
    expect(more).toEqual([]);
    expect(body).toMatchObject({ model: 'z-ai/glm-5.2', temperature: 0.3 });
    expect(body.messages).toEqual([
      { role: 'system', content: ANALYSIS_SYSTEM },
      { role: 'user', content: 'Material to analyze (“Hero”):\n\nKim is the captain.' },
    ]);
    expect(store.state.artifactPanel.analysis).toMatchObject({ kind: 'artifact', id: 'h', name: 'Hero', running: false, result: '## Facts\n- Kim captains.' });
    await analysis.keepAnalysis();
    const kept = artifactsNow(current).at(-1)!;
    expect(kept).toMatchObject({ name: '✦ Analysis — Hero', content: '## Facts\n- Kim captains.', scope: 'ondemand', container: 'cast' });
    expect(store.state.artifactPanel).toMatchObject({ analysis: undefined, selectedId: kept.id });
  });

  it('on Venice the switch for its own system prompt goes with the call', async () => {
    const { analysis } = setup({ ...TEST_SETTINGS, apiKey: 'venice-test-key', stripVeniceSystemPrompt: true }, 'gemma-4-uncensored');
    await analysis.analyzeArtifact({ kind: 'artifact', id: 'l' });
    const [body] = await chatBodies(venice);
    expect(body).toMatchObject({ model: 'gemma-4-uncensored', temperature: 0.3 });
    expect(body.venice_parameters).toMatchObject({ include_venice_system_prompt: false });
  });

  it('a container sends its members under headings and keeps the result in that container', async () => {
    await openrouter.configure({ rules: [{ system: 'sharp analyst', text: 'Two rivals.' }] });
    const { analysis, current } = setup();
    await analysis.analyzeArtifact({ kind: 'container', id: 'cast' });
    const [body] = await chatBodies(openrouter);
    expect(body.messages[1].content).toBe('Material to analyze (“Cast”):\n\n## Hero\nKim is the captain.\n\n## Villain\nVos wants the ship.');
    await analysis.keepAnalysis();
    expect(artifactsNow(current).at(-1)).toMatchObject({ name: '✦ Analysis — Cast', content: 'Two rivals.', container: 'cast' });
  });

  it('an empty container or a gone artifact is not analysed', async () => {
    const { store, analysis } = setup();
    await analysis.analyzeArtifact({ kind: 'container', id: 'none' });
    await analysis.analyzeArtifact({ kind: 'artifact', id: 'gone' });
    expect(await chatBodies(openrouter)).toEqual([]);
    expect(store.state.artifactPanel.analysis).toBeUndefined();
  });

  it('a failure shows its text, drops the box and keeps nothing; a dismissal drops the result', async () => {
    await openrouter.configure({ failNext: [{ path: '/api/v1/chat/completions', status: 500, times: 1 }] });
    const { store, analysis, current } = setup();
    await analysis.analyzeArtifact({ kind: 'artifact', id: 'l' });
    expect(store.state.appError).toMatch(/openrouter/i);
    expect(store.state.artifactPanel.analysis).toBeUndefined();
    await analysis.keepAnalysis();
    expect(artifactsNow(current)).toHaveLength(3);

    await analysis.analyzeArtifact({ kind: 'artifact', id: 'l' });
    expect(store.state.artifactPanel.analysis?.result).toBeTruthy();
    analysis.dismissAnalysis();
    await analysis.keepAnalysis();
    expect(artifactsNow(current)).toHaveLength(3);
  });

  it('"Redo" asks again and shows the new answer', async () => {
    await openrouter.configure({ rules: [{ system: 'sharp analyst', text: 'First.', times: 1 }, { system: 'sharp analyst', text: 'Second.' }] });
    const { store, analysis } = setup();
    await analysis.analyzeArtifact({ kind: 'artifact', id: 'l' });
    expect(store.state.artifactPanel.analysis?.result).toBe('First.');
    await analysis.redoAnalysis();
    expect(store.state.artifactPanel.analysis?.result).toBe('Second.');
    expect(await chatBodies(openrouter)).toHaveLength(2);
  });
});
