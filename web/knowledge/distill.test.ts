// @vitest-environment node
// Distilling against the fake OpenRouter: what the calls send, the card written
// after the claims, and a reply cut at the output limit kept as incomplete.
import { describe, expect, it } from 'vitest';
import { useFakeProviders } from '../providers/test-fakes';
import { TEST_SETTINGS, chatBodies, modelCalls } from '../chat/test-store';
import { createKnowledgeCalls, type DistilStage } from './distill';
import { CARD_PROMPT, DISTILLATION_PROMPT, PLAYBOOK_PROMPT } from './knowledge-prompts';

const { openrouter } = useFakeProviders('openrouter');
const calls = createKnowledgeCalls(modelCalls.streamChatCompletion, () => 1_000);
const SOURCE = { title: 'Soil' };

async function distil(settings = TEST_SETTINGS) {
  const stages: DistilStage[] = [];
  let streamed = '';
  const doc = await calls.distillSource(settings, 'the cleaned text', SOURCE, undefined, (s) => stages.push(s), (d) => (streamed += d));
  return { doc, stages, streamed };
}

describe('distillSource', () => {
  it('distils with the fixed model, then writes the card from the numbered claims', async () => {
    await openrouter.configure({ replies: ['## Document\nBody text.\n## Skeleton\n1. Roots need air\n- Water less', 'About soil.\n- roots\n- water'] });
    const { doc, stages, streamed } = await distil();
    const [first, second] = await chatBodies(openrouter);
    expect(first).toMatchObject({ model: 'z-ai/glm-5.2', temperature: 0.2, max_tokens: 16000 });
    expect(first.messages).toEqual([{ role: 'user', content: `${DISTILLATION_PROMPT}\n\n<transcript>\nthe cleaned text\n</transcript>` }]);
    expect(second).toMatchObject({ max_tokens: 4000, messages: [{ role: 'user', content: `${CARD_PROMPT}\n\n## Skeleton\n1. Roots need air\n2. Water less` }] });
    expect(stages).toEqual(['distilling', 'carding', 'done']);
    expect(streamed).toContain('Body text.');
    expect(doc).toEqual({
      id: expect.stringMatching(/^krs[0-9a-z]{5}$/), source: SOURCE, document: 'Body text.', skeleton: ['Roots need air', 'Water less'],
      card: { summary: 'About soil.', bullets: ['roots', 'water'] }, transcript: 'the cleaned text', createdAt: 1_000,
    });
  });

  it('a reply without headings has no claims and so no card call; a failed card is left out', async () => {
    await openrouter.configure({ replies: ['Only prose.'] });
    const plain = await distil();
    expect([plain.doc.skeleton, plain.doc.card, plain.stages]).toEqual([[], undefined, ['distilling', 'done']]);
    expect(await chatBodies(openrouter)).toHaveLength(1);

    await openrouter.reset();
    await openrouter.configure({ replies: ['## Skeleton\n- a'], failNext: [] });
    const failing = createKnowledgeCalls(async (s, r) => {
      if (r.maxTokens === 4000) throw new Error('card failed');
      return modelCalls.streamChatCompletion(s, r);
    });
    const doc = await failing.distillSource(TEST_SETTINGS, 't', SOURCE, undefined, () => undefined, () => undefined);
    expect(doc.skeleton).toEqual(['a']);
    expect(doc.card).toBeUndefined();
  });

  it('a distillation cut at the output limit, or ending with neither a finish reason nor [DONE], is kept and marked incomplete', async () => {
    expect((await distil({ ...TEST_SETTINGS, openrouterApiKey: 'fake-length' })).doc.incomplete).toBe(true);
    expect((await distil({ ...TEST_SETTINGS, openrouterApiKey: 'fake-unterminated' })).doc.incomplete).toBe(true);
    await openrouter.reset();
    expect((await distil()).doc.incomplete).toBeUndefined();
  });
});

describe('buildPlaybook', () => {
  it('sends the playbook brief with the claims and reads the three sections', async () => {
    await openrouter.configure({ replies: ['## SETUP\n1. install\n## USE\n- run\n## MISSING\n'] });
    expect(await calls.buildPlaybook(TEST_SETTINGS, ['a', 'b'])).toEqual({ setup: ['install'], use: ['run'], missing: [] });
    const [body] = await chatBodies(openrouter);
    expect(body.messages[0].content).toBe(`${PLAYBOOK_PROMPT}\n\n## Skeleton\n1. a\n2. b`);
  });
});
