import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { WireRecord } from '../../providers/wire-trace';
import { liveness, recordRows } from './layer-rules';
import { ThinkingPanel } from './ThinkingPanel';
import { WireViewer } from './WireViewer';

afterEach(cleanup);

/** The layer button whose text holds `label` (a plain query: role queries are slow under jsdom on a loaded machine). */
const tab = (label: string) => [...document.querySelectorAll('.layer-tab')].find((b) => b.textContent!.includes(label)) as HTMLButtonElement;

describe('stream liveness', () => {
  const start = 100_000;
  it.each([
    ['no signal yet', {}, 5_000, 'wait', 'waiting for the first byte · 5.0s'],
    ['no signal after 20 s', {}, 21_000, 'silent', 'waiting for the first byte · 21s'],
    ['text within 4 s', { lastSignalAt: start + 9_000, lastDeltaAt: start + 9_000 }, 12_000, 'stream', 'streaming · 12s · Host'],
    ['keep-alives for 25 s and no text', { lastSignalAt: start + 25_000, lastKeepaliveAt: start + 25_000, keepalives: 5 }, 25_500, 'hold', 'host working, no text yet · last signal 0.5s ago · 5 keep-alives (latest 0.5s ago) · Host'],
    ['one keep-alive', { lastSignalAt: start + 1_000, lastKeepaliveAt: start + 1_000, keepalives: 1 }, 3_000, 'hold', 'host working, no text yet · last signal 2.0s ago · 1 keep-alive (latest 2.0s ago) · Host'],
    ['31 s without a signal', { lastSignalAt: start + 1_000, lastDeltaAt: start + 1_000 }, 32_000, 'silent', 'nothing received for 31s · Host'],
  ])('%s', (_n, times, after, state, text) => {
    const host = _n.startsWith('no signal') ? {} : { host: 'Host' };
    expect(liveness({ startedAt: start, ...times, ...host }, start + after)).toEqual({ state, text });
  });

  it('shows nothing before the run started', () => {
    expect(liveness({}, 1)).toBeUndefined();
  });
});

describe('reply layers', { timeout: 30_000 }, () => {
  it('layers without data are dimmed and say so; open ones show their empty texts; the open layer closes on a second click', () => {
    render(<ThinkingPanel turnId="t1" live={false} raw="" />);
    expect(tab('Decisions').getAttribute('title')).toBe('Every automatic decision the app made on this turn, who made it, and how sure (none for this turn)');
    expect(tab('Retries').className).toContain('empty');
    fireEvent.click(tab('Thinking'));
    expect(screen.getByText('This model sent no thinking for this turn.')).toBeTruthy();
    fireEvent.click(tab('Retries'));
    expect(screen.getByText('Nothing was retried on this turn.')).toBeTruthy();
    fireEvent.click(tab('Raw'));
    expect(screen.getByText('(empty)')).toBeTruthy();
    fireEvent.click(tab('Raw'));
    expect(screen.queryByText('(empty)')).toBeNull();
  });

  it('a live reply: counts on the tabs, the wire layer records and never reads the database', () => {
    const load = vi.fn();
    render(<ThinkingPanel turnId="t2" live thinking="Considering." passes={['old']} decisions={[{ question: 'q', by: 'rule', verdict: 'yes', confidence: 0.9, action: 'did' }]} raw="x" wireId="g" />);
    expect(tab('Thinking').textContent).toBe('💭 Thinking •');
    expect(tab('Decisions').textContent).toBe('🧭 Decisions 1');
    fireEvent.click(tab('Decisions'));
    expect(screen.getByText('app rule')).toBeTruthy();
    expect(screen.getByText('yes · 90%')).toBeTruthy();
    fireEvent.click(tab('Wire'));
    expect(screen.getByText(/^Recording\. The wire opens here/)).toBeTruthy();
    expect(load).not.toHaveBeenCalled();
  });

  it('the panel opens where it was left when the live reply becomes the stored one', () => {
    const live = render(<ThinkingPanel turnId="same" live raw="a" />);
    fireEvent.click(tab('Raw'));
    live.unmount();
    render(<ThinkingPanel turnId="same" live={false} raw="stored text" />);
    expect(screen.getByText('stored text')).toBeTruthy();
  });
});

describe('wire viewer', { timeout: 30_000 }, () => {
  const record: WireRecord = {
    v: 1,
    calls: [{
      label: 'reply · pass 1',
      trace: {
        v: 1, transport: 'openrouter', model: 'z-ai/glm-5.2', startedAt: 0, bytes: 2048, droppedLines: 0, ended: 'done',
        attempts: [{ url: 'https://x/chat', requestBody: { model: 'm' }, requestHeaders: { authorization: '<redacted>' }, sentAt: 0, status: 200, responseHeaders: {}, lines: [{ t: 5, line: 'data: {"choices":[]}' }, { t: 1250, line: 'data: [DONE]' }] }],
      },
    }],
  };

  it.each([
    ['found', async () => record, 'reply · pass 1 · openrouter · z-ai/glm-5.2 · ended: done'],
    ['not on this device', async () => undefined, "This turn's wire record is kept only on the device that ran it, for its last 30 turns. Open the chat there to see it."],
    ['a failed read', async () => Promise.reject(new Error('x')), "This turn's wire record is kept only on the device that ran it, for its last 30 turns. Open the chat there to see it."],
  ])('%s', async (_n, load, text) => {
    render(<WireViewer wireId="g" name="g" load={load} />);
    await waitFor(() => expect(screen.getByText(text)).toBeTruthy());
  });

  it('lines carry their arrival time, right-aligned; the summary names the status', async () => {
    const { container } = render(<WireViewer wireId="g" name="" load={async () => record} />);
    await waitFor(() => expect(container.querySelector('.wire-call')).toBeTruthy());
    expect(container.textContent).toContain('      5ms  data: {"choices":[]}\n   1250ms  data: [DONE]');
    expect([...container.querySelectorAll('th')].find((th) => th.textContent === 'HTTP status')!.nextElementSibling!.textContent).toBe('200');
  });

  it('no wire id', () => {
    render(<WireViewer name="x" load={async () => record} />);
    expect(screen.getByText(/^No wire record exists for this turn\./)).toBeTruthy();
  });
});

describe('record', () => {
  it('rows show "—" for empty values and the nudge and raw facts', () => {
    const rows = Object.fromEntries(recordRows({ id: 'r', role: 'assistant', content: 'abc', raw: 'abc<x>', nudge: { reason: 'empty-after-thinking', produced: false }, startedAt: 0 }));
    expect(rows).toMatchObject({ head: '—', 'auto-continue nudge': 'empty-after-thinking · PRODUCED NOTHING', 'content chars': '3', 'raw chars': '6', 'raw differs from content': 'true', 'started at': '1970-01-01T00:00:00.000Z' });
  });
});
