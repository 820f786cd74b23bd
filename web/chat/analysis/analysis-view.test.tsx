import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { Conversation } from '../../storage/records';
import { DEFAULT_SETTINGS, type Settings } from '../../storage/settings';
import type { DocumentSplit } from '../generation/reference-documents';
import { buildRequestMessages } from '../generation/request-messages';
import { testChat, testStore } from '../test-store';
import { artifactPromptParts } from '../artifacts/reply-artifacts';
import { builtInSegments } from './built-in-segments';
import { PromptAnalysisView } from './PromptAnalysisView';

const none: DocumentSplit = { always: [], onDemand: [] };
const doc = (id: string, name: string, content: string, extra = {}) => ({ id, name, content, ...extra });

describe('built-in rows', () => {
  const chat = testChat('c', { promptTransparency: true, mode: 'dual', summary: 'Kim is the captain.\nThe ship is lost.', summaryExcluded: [1] });
  const settings: Settings = { ...DEFAULT_SETTINGS, systemPrompt: '  Be kind.  ', userSkill: '', sttGuard: true };
  const onOf = (s: Settings, documents = none) => Object.fromEntries(builtInSegments(chat, s, { documents }).map((r) => [r.id, r.on]));

  it.each<[string, Partial<Settings>, string[]]>([
    ['the full prompt', {}, ['transparency', 'global', 'copy', 'stt', 'artifact-note', 'summary', 'dual']],
    ['the minimal prompt', { minimalPrompt: true }, ['global']],
    ['the minimal prompt with a behavior note', { minimalPrompt: true, userSkill: 'Short answers.' }, ['global', 'userSkill']],
    ['artifacts off and the global prompt switched off', { artifactsEnabled: false, systemPromptOn: false }, ['transparency', 'copy', 'stt', 'summary', 'dual']],
  ])('with %s the active rows are %s', (_what, extra, active) => {
    const on = onOf({ ...settings, ...extra });
    expect(Object.keys(on).filter((id) => on[id])).toEqual(active);
  });

  it('each active note is what the request really carries', () => {
    const rows = builtInSegments(chat, settings, { documents: none }).filter((r) => r.on && r.content);
    const sent = buildRequestMessages(chat, settings, { takesImages: true }).map((m) => m.content).join('\n\n');
    for (const r of rows) expect(sent).toContain(r.content);
    expect(rows.find((r) => r.id === 'summary')!.content).toBe('Kim is the captain.');
  });

  it('documents name the rows of full text and of the index', () => {
    const rows = builtInSegments(chat, settings, { documents: { always: [doc('a', 'Canon', 'x')], onDemand: [doc('b', 'Ships', 'y'), doc('c', 'Ports', 'z')] } });
    const byId = Object.fromEntries(rows.map((r) => [r.id, r]));
    expect(byId['artifacts-full'].label).toBe('Full artifact text (1 📌 Full)');
    expect(byId['artifacts-full'].content).toBe('The full content of: Canon.\n\nSee the 📎 Artifacts tab for the actual text — not repeated here.');
    expect(byId['recall-index'].label).toBe('On-demand artifact index (2 🗂/🧠)');
    expect(byId['recall-index'].content.endsWith('\n\n(+ an index line per: Ships, Ports)')).toBe(true);
    expect([byId['codex-weight'].on, byId.subtext.on]).toEqual([true, true]);
    expect(onOf({ ...settings, simpleArtifacts: true }, { always: [doc('a', 'Canon', 'x')], onDemand: [] })['codex-weight']).toBe(false);
  });

  it('with only on-demand documents the reading and subtext notes show as sent, because they are', () => {
    const documents = { always: [], onDemand: [doc('b', 'Ships', 'y', { scope: 'ondemand' })] };
    const parts = artifactPromptParts(chat, settings, {});
    const rows = builtInSegments(chat, settings, { documents, parts });
    const byId = Object.fromEntries(rows.map((r) => [r.id, r]));
    expect([byId['codex-weight'].on, byId.subtext.on]).toEqual([true, true]);
    const sent = buildRequestMessages(chat, settings, { takesImages: true, documents, parts }).map((m) => m.content);
    for (const id of ['codex-weight', 'subtext']) expect(sent).toContain(byId[id].content);
  });
});

describe('the prompt-analysis view', () => {
  afterEach(cleanup);
  const chat: Conversation = testChat('c', {
    artifacts: [doc('a1', 'Canon', 'The sky is green.'), doc('a2', 'Harbour', '# Docks\nLong text', { scope: 'ondemand' }), doc('a3', 'Old map', 'gone', { disabled: true })],
    summary: 'Earlier they met.',
    messages: [
      { id: 'm1', role: 'user', content: 'folded away', compacted: true },
      { id: 'm2', role: 'user', content: 'Where now?' },
      { id: 'm3', role: 'assistant', content: 'North, to the harbour.' },
    ],
  });

  it('shows the documents going out this turn and splits the whole request into prefix and conversation', async () => {
    const { store } = testStore([chat], { ...DEFAULT_SETTINGS, systemPrompt: 'Be brief.', minimalPrompt: false });
    let closed = false;
    const view = render(<PromptAnalysisView store={store} chatId="c" onClose={() => (closed = true)} />);
    const text = view.container.textContent!;
    expect(text).toContain('Canon~7 tok');
    expect(text).not.toContain('Old map');
    expect(text).toContain('On-demand index (1) index lines only');
    expect(view.container.querySelector('.reference-row pre')!.textContent).toBe('- Harbour — covers: Docks');
    expect(text).toContain('Compaction summary ~5 tok');
    // "Where now?" and the reply: 31 characters, 8 tokens.
    expect(text).toContain('Conversation (2 live msgs)~8 tok');
    const total = Number(/Total ≈ ([\d,]+) tokens per turn/.exec(text)![1].replace(/,/g, ''));
    expect(text).toContain(`Prefix (the cache block)~${(total - 8).toLocaleString()} tok`);
    expect(view.container.querySelector('[data-row="global"] .segment-size')!.textContent).toBe('~3 tok');
    fireEvent.click(view.getByLabelText('Close'));
    expect(closed).toBe(true);
  });

  it('says when nothing is sent for reference, and a segment switched on raises the total', async () => {
    const { store } = testStore([testChat('c', { messages: [{ id: 'q', role: 'user', content: 'Hi' }] })]);
    const view = render(<PromptAnalysisView store={store} chatId="c" onClose={() => undefined} />);
    expect(view.getByText('No reference material is being sent.')).toBeTruthy();
    const total = () => view.container.querySelector('.analysis-total')!.textContent;
    const before = total();
    await act(async () => void fireEvent.change(view.getByTitle('Insert a saved skill into this chat'), { target: { value: 'numbered-outline' } }));
    expect(total()).not.toBe(before);
  });
});
