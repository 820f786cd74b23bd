// The Knowledge view driving the fake OpenRouter: a distillation cut at the
// output limit opens with its warning; one that ends properly does not; the
// capture form shows the cleaning and the gaps before anything is sent; a run
// and the pasted source outlive the form.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { useFakeProviders } from '../providers/test-fakes';
import { TEST_SETTINGS, chatBodies, modelCalls } from '../chat/test-store';
import { createKnowledgeCalls } from './distill';
import { INCOMPLETE_WARNING, KnowledgePanel } from './KnowledgePanel';
import { createCaptureSession, type CaptureSession } from './capture-session';
import { withSavedDoc, type KnowledgeDoc } from './knowledge-rules';

const { openrouter } = useFakeProviders('openrouter');
afterEach(cleanup);
const calls = createKnowledgeCalls(modelCalls.streamChatCompletion);

const OLD_TALK: KnowledgeDoc = { id: 'k-old', number: 1, source: { title: 'Old talk' }, document: 'Old.', skeleton: ['Old claim'], transcript: 'Old.', createdAt: 1 };

function Harness({ apiKey, capture = createCaptureSession(calls), start = [] }: { apiKey: string; capture?: CaptureSession; start?: KnowledgeDoc[] }) {
  const [list, setList] = useState<KnowledgeDoc[]>(start);
  return (
    <KnowledgePanel
      settings={{ ...TEST_SETTINGS, openrouterApiKey: apiKey }}
      list={list}
      calls={calls}
      onSave={async (doc) => {
        const next = withSavedDoc(list, doc, 1);
        setList(next);
        return next[0];
      }}
      onPatch={async (id, fields) => setList((l) => l.map((d) => (d.id === id ? { ...d, ...fields } : d)))}
      onDelete={async (id) => setList((l) => l.filter((d) => d.id !== id))}
      capture={capture}
    />
  );
}

const paste = () => {
  fireEvent.change(screen.getByLabelText('Title'), { target: { value: 'Soil talk' } });
  fireEvent.change(screen.getByLabelText('Content'), { target: { value: '0:01\nRoots need air.\nCopy this prompt from the screen.' } });
};
const contentBox = () => screen.getByLabelText('Content') as HTMLTextAreaElement;
const held = async () => ((await (await fetch(`${openrouter.base}/__held`)).json()) as { held: number }).held;

async function distil(apiKey: string) {
  render(<Harness apiKey={apiKey} />);
  paste();
  expect(screen.getByText(/characters after cleaning · 1 timestamp lines removed/)).toBeTruthy();
  expect(screen.getByText('This source points at 1 thing the transcript does not contain')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Distill document' }));
  await screen.findByRole('heading', { name: 'Soil talk' }, { timeout: 15_000 });
}

describe('KnowledgePanel', () => {
  it('a distillation cut at the output limit opens with its warning', async () => {
    await distil('fake-length');
    expect(screen.getByRole('alert').textContent).toBe(INCOMPLETE_WARNING);
    expect((await chatBodies(openrouter))[0].messages[0].content).toContain('<transcript>\nRoots need air. Copy this prompt from the screen.\n</transcript>');
  });

  it('a whole distillation opens on its card without the warning, numbered in the rail and the entry', async () => {
    await openrouter.configure({ replies: ['## Document\nRoots need air, as the speaker explains at length.\n## Skeleton\n- Roots need air', 'Soil basics.\n- roots'] });
    await distil('sk-or');
    await waitFor(() => expect(screen.getByText('Soil basics.')).toBeTruthy(), { timeout: 10_000 });
    expect(screen.queryByText(INCOMPLETE_WARNING)).toBeNull();
    expect(screen.getAllByText('KC-1')).toHaveLength(2);
  });

  it('a distillation goes on while another document is open; the pasted source waits in the form', async () => {
    await openrouter.configure({ rules: [{ user: 'Roots need air', text: '## Document\nRoots need air.\n## Skeleton\n- Roots need air', hold: true, times: 1 }], replies: ['Soil basics.\n- roots'] });
    render(<Harness apiKey="sk-or" start={[OLD_TALK]} />);
    paste();
    fireEvent.click(screen.getByRole('button', { name: 'Distill document' }));
    await waitFor(async () => expect(await held()).toBe(1), { timeout: 10_000 });
    fireEvent.click(screen.getByRole('button', { name: /Old talk/ }));
    await screen.findByRole('heading', { name: 'Old talk' });
    fireEvent.click(screen.getByRole('button', { name: 'New document' }));
    expect(contentBox().value).toContain('Roots need air.');
    expect(screen.getByRole('button', { name: 'Distilling…' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Old talk/ }));
    await fetch(`${openrouter.base}/__release`, { method: 'POST' });
    await screen.findByRole('button', { name: /Soil talk/ }, { timeout: 15_000 });
    expect(screen.getByRole('heading', { name: 'Old talk' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'New document' }));
    expect(contentBox().value).toBe('');
  }, 30_000);

  it('the pasted source stays when the form is left, by opening a document or the view going away', () => {
    const capture = createCaptureSession(calls);
    const { unmount } = render(<Harness apiKey="sk-or" capture={capture} start={[OLD_TALK]} />);
    paste();
    fireEvent.click(screen.getByRole('button', { name: /Old talk/ }));
    fireEvent.click(screen.getByRole('button', { name: 'New document' }));
    expect(contentBox().value).toContain('Roots need air.');
    unmount();
    render(<Harness apiKey="sk-or" capture={capture} />);
    expect(contentBox().value).toContain('Roots need air.');
    expect((screen.getByLabelText('Title') as HTMLInputElement).value).toBe('Soil talk');
  });
});
