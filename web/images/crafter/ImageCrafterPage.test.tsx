// The crafter page against the fake OpenRouter: a variant without a base is
// refused with its text, a run lands on the job, a 402 reports its text, and a
// job discarded while running takes its request with it; Cancel stops a run
// and keeps the job.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useFakeProviders } from '../../providers/test-fakes';
import { ImageCrafterPage } from './ImageCrafterPage';
import type { Character } from './crafter-rules';

const { openrouter } = useFakeProviders('openrouter');
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const ref = (id: string, role: 'base' | 'outfit', approved: boolean) => ({ id, role, label: `${role} pic`, dataUrl: `data:image/png;base64,${id}`, approved, at: 1 });
const ann: Character = { id: 'ann', name: 'Ann', profile: 'scar', refs: [ref('b', 'base', false), ref('o', 'outfit', true)], gen: 0, at: 1 };
const bob: Character = { id: 'bob', name: 'Bob', profile: '', refs: [], gen: 0, at: 2 };

function Harness({ openRouterKey, errors }: { openRouterKey: string; errors: string[] }) {
  const [list, setList] = useState([ann, bob]);
  return <ImageCrafterPage characters={list} onChange={setList} openRouterKey={openRouterKey} onError={(t) => errors.push(t)} />;
}

/** The abort signals of the requests the page sends, in order; `ended` settles once every request so far has, and the page has handled its end. */
function watchSignals(): AbortSignal[] & { ended: () => Promise<void> } {
  const requests: Promise<unknown>[] = [];
  const signals = Object.assign([] as AbortSignal[], {
    ended: async () => {
      await Promise.allSettled(requests);
      await new Promise((r) => setTimeout(r, 0));
    },
  });
  const realFetch = globalThis.fetch;
  vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
    if (init?.signal) signals.push(init.signal);
    const request = realFetch(input, init);
    requests.push(request);
    return request;
  });
  return signals;
}

function openJob(mode: string, task: string) {
  fireEvent.click(screen.getByRole('button', { name: mode }));
  fireEvent.change(screen.getByLabelText('Task'), { target: { value: task } });
}

describe('ImageCrafterPage', () => {
  it('a variant without an approved base is refused and cannot run', () => {
    render(<Harness openRouterKey="sk-or" errors={[]} />);
    openJob('Variant (outfit / hair / prop)', 'tan coat');
    expect(screen.getByText("✕ This mode needs the character's approved base reference among its inputs.")).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Run via API' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('a run shows its result and cost; a 402 reports the out-of-credits text on the job and the banner', async () => {
    const errors: string[] = [];
    const { unmount } = render(<Harness openRouterKey="sk-or" errors={errors} />);
    openJob('Base reference', 'plain portrait');
    fireEvent.change(screen.getByLabelText('Model'), { target: { value: 'qwen/qwen-image-3-pro' } });
    fireEvent.click(screen.getByRole('button', { name: 'Run via API' }));
    await screen.findByAltText('Result', undefined, { timeout: 10_000 });
    expect(screen.getByText(/^\$0\.0400 · \d+\.\ds · g001_\d{8}_\d{6}_ann_base_original\.png$/)).toBeTruthy();
    expect((await openrouter.log('/api/v1/images'))[0].body).toMatchObject({ model: 'qwen/qwen-image-3-pro', size: '1024x1024' });
    unmount();

    render(<Harness openRouterKey="fake-402" errors={errors} />);
    openJob('Base reference', 'plain portrait');
    fireEvent.click(screen.getByRole('button', { name: 'Run via API' }));
    await screen.findByText('OpenRouter is out of credits (402). Top up, or run this job manually.', undefined, { timeout: 10_000 });
    expect(errors).toEqual(['Image job failed — OpenRouter is out of credits (402). Top up, or run this job manually.']);
  });

  it('Cancel stops the request and leaves the job open, ready to run again', async () => {
    const errors: string[] = [];
    const signals = watchSignals();
    render(<Harness openRouterKey="fake-delay=5000" errors={errors} />);
    openJob('Base reference', 'plain portrait');
    fireEvent.change(screen.getByLabelText('Model'), { target: { value: 'qwen/qwen-image-3-pro' } });
    fireEvent.click(screen.getByRole('button', { name: 'Run via API' }));
    await waitFor(() => expect(signals).toHaveLength(1), { timeout: 10_000 });
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(signals[0].aborted).toBe(true);
    expect((screen.getByRole('button', { name: 'Run via API' }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
    expect((screen.getByLabelText('Task') as HTMLTextAreaElement).value).toBe('plain portrait');
    await signals.ended();
    expect(errors).toEqual([]);
  });

  it('choosing another character while a job runs aborts its request and reports nothing', async () => {
    const errors: string[] = [];
    const signals = watchSignals();
    render(<Harness openRouterKey="fake-delay=5000" errors={errors} />);
    openJob('Base reference', 'plain portrait');
    fireEvent.change(screen.getByLabelText('Model'), { target: { value: 'qwen/qwen-image-3-pro' } });
    fireEvent.click(screen.getByRole('button', { name: 'Run via API' }));
    await screen.findByRole('button', { name: 'Cancel' }, { timeout: 10_000 });
    await waitFor(() => expect(signals).toHaveLength(1), { timeout: 10_000 });
    fireEvent.click(screen.getByRole('button', { name: /^Bob/ }));
    expect(signals[0].aborted).toBe(true);
    expect(screen.queryByLabelText('Task')).toBeNull();
    await signals.ended();
    expect(errors).toEqual([]);
  });
});
