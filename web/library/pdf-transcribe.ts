// Transcription of scanned pages by a vision model: pages cut into batches of
// the model's image limit, each batch rendered just before its request goes
// out, and at most three requests in flight, so a long scan never sits in
// memory as images all at once and Cancel stops every call not yet sent.

import { maxImagesFor } from '../models/catalogue';
import type { ChatStreamRequest } from '../providers/chat-request';

export const MAX_PAGES_PER_REQUEST = 6;
export const MAX_REQUESTS_IN_FLIGHT = 3;

export const TRANSCRIPTION_PROMPT =
  'You are transcribing scanned pages into Markdown. The text on these pages already exists; your job is to reproduce it, not to write. Reproduce every word exactly as printed, in reading order, including headings, lists, tables, captions and footnotes. Convert layout to Markdown structure: a heading becomes a heading, a bulleted list becomes a list, a table becomes a Markdown table. Where a word is genuinely illegible write [illegible] — a guess that reads plausibly is worse than a marked gap, because nothing downstream can tell it was invented. Output only the transcription. No preamble, no commentary, no summary, and no description of what the page looks like.';

export interface PageBatch {
  first: number;
  last: number;
}

export interface TranscriptionResult {
  markdown: string;
  pagesDone: number;
  pagesTotal: number;
  emptyPages: number[];
  failedPages: number[];
}

export interface TranscriptionProgress {
  /** Pages rendered so far. */
  rendered: number;
  /** Pages whose batch has finished, successfully or not. */
  done: number;
  /** Whether any request has gone out. */
  sending: boolean;
  total: number;
}

export interface TranscribeDeps {
  renderPage(page: number, signal: AbortSignal): Promise<string>;
  /** One model call; resolves with the reply's text. */
  send(request: Pick<ChatStreamRequest, 'model' | 'messages' | 'temperature' | 'signal'>): Promise<string>;
  onProgress?(progress: TranscriptionProgress): void;
}

export const pagesPerRequest = (modelId: string) => Math.max(1, Math.min(maxImagesFor(modelId), MAX_PAGES_PER_REQUEST));

export function pageBatches(pageCount: number, perRequest: number): PageBatch[] {
  const batches: PageBatch[] = [];
  for (let first = 1; first <= pageCount; first += perRequest) batches.push({ first, last: Math.min(pageCount, first + perRequest - 1) });
  return batches;
}

export function batchInstruction({ first, last }: PageBatch): string {
  if (first === last) return `This is page ${first}. Begin with a line containing only "<!-- page ${first} -->".`;
  return `These are pages ${first}–${last}. Transcribe each page in order. Separate pages with a line containing only "<!-- page N -->" using that page's real number.`;
}

const batchPages = ({ first, last }: PageBatch) => Array.from({ length: last - first + 1 }, (_, i) => first + i);
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function cancelled(): Error {
  return new Error('cancelled');
}

type BatchOutcome = { text: string } | { failed: string };

export async function transcribePages(
  modelId: string,
  pageCount: number,
  deps: TranscribeDeps,
  outer: AbortSignal,
): Promise<TranscriptionResult> {
  // A batch that cannot be rendered ends the whole run, like a cancel does.
  const halt = new AbortController();
  const signal = halt.signal;
  const onAbort = () => halt.abort();
  if (outer.aborted) halt.abort();
  outer.addEventListener('abort', onAbort);
  let firstError: unknown;
  const batches = pageBatches(pageCount, pagesPerRequest(modelId));
  const outcomes = new Array<BatchOutcome | undefined>(batches.length);
  const progress: TranscriptionProgress = { rendered: 0, done: 0, sending: false, total: pageCount };
  const report = () => deps.onProgress?.({ ...progress });
  let next = 0;

  async function runBatch(batch: PageBatch): Promise<BatchOutcome> {
    const images: string[] = [];
    for (const page of batchPages(batch)) {
      if (signal.aborted) throw cancelled();
      images.push(await deps.renderPage(page, signal));
      progress.rendered += 1;
      report();
    }
    if (signal.aborted) throw cancelled();
    progress.sending = true;
    report();
    try {
      const text = await deps.send({
        model: modelId,
        temperature: 0,
        signal,
        messages: [{ role: 'user', content: `${TRANSCRIPTION_PROMPT}\n\n${batchInstruction(batch)}`, images }],
      });
      return { text };
    } catch (e) {
      if (signal.aborted) throw cancelled();
      return { failed: errorText(e) };
    }
  }

  async function worker(): Promise<void> {
    try {
      while (next < batches.length) {
        const index = next++;
        outcomes[index] = await runBatch(batches[index]);
        progress.done += batchPages(batches[index]).length;
        report();
      }
    } catch (e) {
      if (firstError === undefined) firstError = outer.aborted ? cancelled() : e;
      halt.abort();
    }
  }

  try {
    // Every worker settles before the result is read, so a cancel leaves no call running behind it.
    await Promise.all(Array.from({ length: Math.min(MAX_REQUESTS_IN_FLIGHT, batches.length) }, () => worker()));
  } finally {
    outer.removeEventListener('abort', onAbort);
  }
  if (firstError !== undefined) throw firstError;
  return assemble(batches, outcomes as BatchOutcome[], pageCount);
}

function assemble(batches: readonly PageBatch[], outcomes: readonly BatchOutcome[], pageCount: number): TranscriptionResult {
  const texts: string[] = [];
  const emptyPages: number[] = [];
  const failedPages: number[] = [];
  batches.forEach((batch, i) => {
    const outcome = outcomes[i];
    if ('failed' in outcome) {
      failedPages.push(...batchPages(batch));
      texts.push(`\n<!-- pages ${batch.first}–${batch.last}: transcription failed — ${outcome.failed.slice(0, 160)} -->\n`);
    } else if (outcome.text.trim() === '') {
      emptyPages.push(...batchPages(batch));
    } else {
      texts.push(outcome.text);
    }
  });
  if (failedPages.length === pageCount) {
    const first = outcomes.find((o): o is { failed: string } => 'failed' in o);
    throw new Error(first?.failed ?? 'transcription failed');
  }
  return {
    markdown: texts.map((t) => t.trim()).filter((t) => t !== '').join('\n\n'),
    pagesDone: pageCount - emptyPages.length - failedPages.length,
    pagesTotal: pageCount,
    emptyPages,
    failedPages,
  };
}
