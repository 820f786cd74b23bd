import { describe, expect, it } from 'vitest';
import { estimateTranscriptionCost, readerModelOption, PDF_READER_MODELS } from './pdf-models';
import { pageBatches, pagesPerRequest, transcribePages, type TranscribeDeps } from './pdf-transcribe';

const SIX_IMAGES = 'z-ai-glm-5v-turbo';

/** Deps whose requests are held until released, recording what was sent and how many ran at once. */
function heldDeps(answer: (first: number) => string | Error = (first) => `page ${first} text`) {
  const sent: number[][] = [];
  let inFlight = 0;
  let peak = 0;
  const waiting: (() => void)[] = [];
  const deps: TranscribeDeps = {
    renderPage: async (page) => `data:image/jpeg;base64,${page}`,
    send: (request) => {
      const pages = request.messages[0].images!.map((url) => Number(url.split(',')[1]));
      sent.push(pages);
      inFlight += 1;
      peak = Math.max(peak, inFlight);
      return new Promise((resolve, reject) => {
        waiting.push(() => {
          inFlight -= 1;
          const result = answer(pages[0]);
          if (result instanceof Error) reject(result);
          else resolve(result);
        });
      });
    },
  };
  /** Answers every request as it arrives until the run settles. */
  const releaseAll = async (run: Promise<unknown>) => {
    let settled = false;
    void run.then(
      () => (settled = true),
      () => (settled = true),
    );
    while (!settled) {
      await new Promise((r) => setTimeout(r, 0));
      waiting.splice(0).forEach((release) => release());
    }
  };
  return { deps, sent, releaseAll, peak: () => peak };
}

describe('page batches', () => {
  it.each([
    [SIX_IMAGES, 6],
    ['openai/gpt-5.6-luna', 1],
    ['no-such-model', 1],
  ])('%s takes %i page(s) per request', (model, n) => expect(pagesPerRequest(model)).toBe(n));

  it('cuts 13 pages into 6, 6 and 1', () => {
    expect(pageBatches(13, 6)).toEqual([{ first: 1, last: 6 }, { first: 7, last: 12 }, { first: 13, last: 13 }]);
  });
});

describe('transcribePages', () => {
  it('sends all three batches of a 13-page scan at once, in page order', async () => {
    const held = heldDeps();
    const run = transcribePages(SIX_IMAGES, 13, held.deps, new AbortController().signal);
    await held.releaseAll(run);
    const result = await run;
    expect(held.sent.map((p) => p.length).sort()).toEqual([1, 6, 6]);
    expect(held.peak()).toBe(3);
    expect(result.markdown).toBe('page 1 text\n\npage 7 text\n\npage 13 text');
    expect(result).toMatchObject({ pagesDone: 13, pagesTotal: 13, emptyPages: [], failedPages: [] });
  });

  it('keeps no more than three requests in flight', async () => {
    const held = heldDeps();
    const run = transcribePages('openai/gpt-5.6-luna', 8, held.deps, new AbortController().signal);
    await held.releaseAll(run);
    await run;
    expect(held.sent).toHaveLength(8);
    expect(held.peak()).toBe(3);
  });

  it('leaves a comment for a failed batch and names its pages as failed, not done', async () => {
    const held = heldDeps((first) => (first === 7 ? new Error('HTTP 500 from the provider') : first === 13 ? ' ' : 'text'));
    const run = transcribePages(SIX_IMAGES, 13, held.deps, new AbortController().signal);
    await held.releaseAll(run);
    const result = await run;
    expect(result.markdown).toBe('text\n\n<!-- pages 7–12: transcription failed — HTTP 500 from the provider -->');
    expect(result.failedPages).toEqual([7, 8, 9, 10, 11, 12]);
    expect(result.emptyPages).toEqual([13]);
    expect(result.pagesDone).toBe(6);
  });

  it('fails with the error text when no batch succeeded', async () => {
    const held = heldDeps(() => new Error('401 invalid key'));
    const run = transcribePages(SIX_IMAGES, 7, held.deps, new AbortController().signal);
    await held.releaseAll(run);
    await expect(run).rejects.toThrow('401 invalid key');
  });

  it('sends nothing when cancelled while rendering', async () => {
    const controller = new AbortController();
    let sends = 0;
    const run = transcribePages(
      SIX_IMAGES,
      13,
      {
        renderPage: async (page) => {
          if (page === 1) controller.abort();
          return 'data:image/jpeg;base64,x';
        },
        send: async () => {
          sends += 1;
          return 'x';
        },
      },
      controller.signal,
    );
    await expect(run).rejects.toThrow('cancelled');
    expect(sends).toBe(0);
  });

  it('stops the other batches when a page cannot be rendered', async () => {
    let renders = 0;
    const run = transcribePages(
      'openai/gpt-5.6-luna',
      20,
      {
        renderPage: async () => {
          renders += 1;
          throw new Error('could not get a 2D canvas context');
        },
        send: async () => 'x',
      },
      new AbortController().signal,
    );
    await expect(run).rejects.toThrow('could not get a 2D canvas context');
    expect(renders).toBeLessThanOrEqual(3);
  });
});

describe('estimateTranscriptionCost', () => {
  it.each([
    [100, 'qwen/qwen3.7-flash', undefined, undefined, (100 * (1100 * 0.03 + 700 * 0.13)) / 1e6],
    [13, 'z-ai-glm-5v-turbo', undefined, undefined, (13 * (1100 * 1.5 + 700 * 5)) / 1e6],
    [10, 'unknown/model', 1, 2, (10 * (1100 + 1400)) / 1e6],
    [10, 'unknown/model', undefined, undefined, undefined],
  ])('%i pages of %s', (pages, model, inPrice, outPrice, expected) => {
    const cost = estimateTranscriptionCost(pages, model, inPrice, outPrice);
    if (expected === undefined) expect(cost).toBeUndefined();
    else expect(cost).toBeCloseTo(expected, 10);
  });

  it('prices the options per hundred pages and flags the uncensored model', () => {
    expect(PDF_READER_MODELS.map(readerModelOption)).toEqual([
      'GPT-5.6 Luna · ~$0.05/100pg',
      'Qwen 3.7 Flash · ~$0.01/100pg',
      'MiniMax M3 · ~$0.12/100pg',
      'Qwen 3.5 9B · ~$0.02/100pg',
      'Venice Uncensored 1.2 · ~$0.09/100pg · uncensored',
      'GLM 5V Turbo · ~$0.52/100pg',
    ]);
  });
});
