import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { Message } from '../../storage/records';
import { composerPlaceholder } from '../composer/composer-rules';
import { chatCostText } from '../composer/stats-rules';
import { MarkdownRenderer, setRawTextMode } from '../../ui/markdown';
import { growingBlocks, markdownBlocks } from './markdown-blocks';
import { LiveReply } from './LiveReply';
import { MessageView, cutOffWarning, statsLine } from './MessageView';
import { StreamedMarkdown } from './StreamedMarkdown';
import { ReplyAnnouncer } from './ReplyAnnouncer';
import { STOPPED_MARKER } from '../generation/reply-endings';

// Unmounted after each case: a mounted run would measure itself after the page is gone.
afterEach(cleanup);

// Texts where a cut in the wrong place renders differently from the whole text.
const TRICKY: [string, string][] = [
  ['a fence with blank lines', 'Intro\n\n```js\nconst a = 1;\n\n\nconst b = 2;\n```\n\nAfter'],
  ['a tilde fence holding a backtick fence', '~~~md\n```\n\n# not a heading\n```\n\n~~~\n\nend'],
  ['a loose list', '1. one\n\n2. two\n\n3. three\n\nDone.'],
  ['a loose bullet list with a nested fence', '- a\n\n  ```\n  x\n\n  y\n  ```\n\n- b\n\ntail'],
  ['repeated headings', '## Setup\n\ntext\n\n## Setup\n\n### Setup\n\nmore\n\n## Setup 1'],
  ['reference links', 'See [the docs][d] and [^1].\n\nMore text.\n\n[d]: https://example.org/docs\n\n[^1]: A footnote.'],
  ['an HTML comment with blank lines', 'a\n\n<!-- hidden\n\nstill hidden -->\n\nb'],
  ['a table, a quote and a rule', '| a | b |\n|---|---|\n| 1 | 2 |\n\n> quoted\n>\n> on\n\n---\n\n* [x] done'],
  ['an indented code block after a list', '- item\n\n      code in item\n\nplain'],
];

describe('Markdown cut into blocks', () => {
  it.each([
    ['paragraphs', 'one\n\ntwo\n\n\nthree', ['one', 'two', 'three']],
    ['a fence keeps its blank lines', 'a\n\n```js\nx\n\ny\n```\n\nb', ['a', '```js\nx\n\ny\n```', 'b']],
    ['an unclosed fence runs to the end while streaming', 'a\n\n~~~\ncode\n\nmore', ['a', '~~~\ncode\n\nmore']],
    ['an indented continuation stays with its item', '- item\n\n  more of it\n\nnext', ['- item\n\n  more of it', 'next']],
    ['a shorter fence does not close a longer one', '````\n```\n\n````\n\nz', ['````\n```\n\n````', 'z']],
    ['leading and trailing blanks', '\n\nonly\n\n', ['only']],
    ['the items of a loose list stay together', 'intro\n\n- a\n\n- b\n\nafter', ['intro', '- a\n\n- b', 'after']],
    ['an unclosed comment runs to the end', 'a\n\n<!-- x\n\ny', ['a', '<!-- x\n\ny']],
    ['definitions keep the text whole', 'a [b][c]\n\n[c]: https://x.org\n', ['a [b][c]\n\n[c]: https://x.org']],
  ])('%s', (_n, text, blocks) => {
    expect(markdownBlocks(text)).toEqual(blocks);
  });

  // A half-written last line can change how it joins the block before ("1" becomes "1." of a list).
  const GROWING: [string, string][] = [...TRICKY, ['a list item whose marker arrives in two pieces', '1. one\n\n1. two\n\n10. ten\n\n- x\n\n-y\n\n  z'], ['a definition arriving late', 'a [b][c]\n\nmore\n\n[c]: https://x.org']];
  it.each(GROWING)('%s: cut as it grows, character by character, gives the whole cut at every step', (_n, text) => {
    const blocks = growingBlocks();
    for (let end = 0; end <= text.length; end++) expect(blocks(text.slice(0, end)), JSON.stringify(text.slice(0, end))).toEqual(markdownBlocks(text.slice(0, end)));
    expect(blocks('something else\n\nentirely')).toEqual(['something else', 'entirely']);
  });

  const whole = (text: string) => render(<div className="md"><MarkdownRenderer text={text} /></div>).container.innerHTML;
  const byBlocks = (text: string) => render(<StreamedMarkdown text={text} />).container.innerHTML;

  // Every line-end prefix too: a stream stops anywhere, the tail block with it.
  it.each(TRICKY)('%s renders as the whole text does, finished and at every line while streaming', (_n, text) => {
    const ends = [...text.matchAll(/\n/g)].map((m) => m.index).concat(text.length);
    for (const end of ends) expect(byBlocks(text.slice(0, end)), text.slice(0, end)).toBe(whole(text.slice(0, end)));
  });

  it('a long reply drawn in runs of finished blocks reads as the whole text does, heading ids numbered across the runs', () => {
    const blocks = Array.from({ length: 45 }, (_, i) => (i % 3 === 0 ? '## Part' : i % 3 === 1 ? `Words of part ${i}.` : `- item ${i}\n- next`));
    const unwrapped = (text: string) => {
      const { container } = render(<StreamedMarkdown text={text} />);
      const runs = [...container.querySelectorAll('.md-run')];
      for (const run of runs) run.replaceWith(...run.childNodes);
      return { runs: runs.length, html: container.innerHTML };
    };
    for (let n = 1; n <= blocks.length; n++) {
      const text = blocks.slice(0, n).join('\n\n');
      const { runs, html } = unwrapped(text);
      expect(runs).toBe(Math.floor(Math.max(0, n - 2) / 16));
      expect(html, `${n} blocks`).toBe(whole(text));
    }
  });

  it('finished blocks keep their DOM nodes while the last block grows', () => {
    const { container, rerender } = render(<StreamedMarkdown text={'# Title\n\nFirst paragraph.\n\nSecond'} />);
    const first = container.querySelector('p')!;
    rerender(<StreamedMarkdown text={'# Title\n\nFirst paragraph.\n\nSecond paragraph grows\n\nand a third'} />);
    expect(container.querySelector('p')).toBe(first);
    expect(container.querySelectorAll('p')).toHaveLength(3);
  });

  it('raw mode shows the reply as one literal source, at once for a reply already shown', () => {
    const text = '# Title\n\nFirst.\n\n- item';
    const { container } = render(<StreamedMarkdown text={text} />);
    act(() => setRawTextMode(true));
    try {
      expect([...container.querySelectorAll('pre.raw-text')].map((p) => p.textContent)).toEqual([text]);
    } finally {
      act(() => setRawTextMode(false));
    }
    expect(container.querySelector('h1')?.id).toBe('title');
  });

  it('a heading that arrives later does not change the ids of the headings before it', () => {
    const { container, rerender } = render(<StreamedMarkdown text={'## Plan\n\ntext'} />);
    rerender(<StreamedMarkdown text={'## Plan\n\ntext\n\n## Plan'} />);
    expect([...container.querySelectorAll('h2')].map((h) => h.id)).toEqual(['plan', 'plan-1']);
  });
});

describe('a stored reply', () => {
  const reply = (extra: Partial<Message>): Message => ({ id: 'r', role: 'assistant', content: 'ok', ...extra });
  const none = () => undefined;
  const handlers = { toggleDelete: none, startEdit: none, setEditText: none, saveEdit: none, cancelEdit: none, resend: none, redo: none, switchBranch: none, togglePin: none, toggleBookmark: none, saveArtifact: none, speak: none, speaking: { subscribe: () => none, current: none }, decideSubtext: none, answerLengthAsk: none };

  it('model output never runs as HTML and unsafe link schemes are dropped, in the text and in the web sources', () => {
    const { container } = render(
      <MessageView
        message={reply({
          content: 'Hi <script>window.__ran = 1</script><img src=x onerror="window.__ran = 2"> [click](javascript:alert(1)) [ok](https://example.com)',
          citations: [{ url: 'javascript:alert(1)', title: 'bad' }, { url: 'https://www.search.example/a' }],
        })}
        cost={undefined}
        handlers={handlers}
      />,
    );
    expect(container.querySelector('script, img')).toBeNull();
    const hrefs = [...container.querySelectorAll('a')].map((a) => a.getAttribute('href'));
    expect(hrefs).toEqual(['', 'https://example.com', 'https://www.search.example/a']);
    expect(container.querySelector('.web-sources')!.textContent).toBe('🌐 Web sources: search.example');
  });

  it.each([
    ['interrupted', { interrupted: true as const }, /^⚠ The reply stopped early/],
    ['stopped by the user', { interrupted: true as const, content: `Part of it${STOPPED_MARKER}` }, /^⚠ You stopped this reply/],
    ['thinking only', { thinkingOnly: true as const, interrupted: true as const }, /^⚠ The model never wrote a reply/],
    ['cut off by reasoning', { truncated: true as const, tokensThinking: 5_000, tokensOut: 100 }, /^⚠ The model thought until it ran out of room to answer — 5,000 tokens/],
    ['cut off at the limit', { truncated: true as const, tokensThinking: 10, tokensOut: 100 }, /^⚠ Hit the model's output limit/],
    ['complete', {}, undefined],
  ])('cut-off warning: %s', (_n, extra, want) => {
    const text = cutOffWarning(reply(extra));
    if (want) expect(text).toMatch(want);
    else expect(text).toBeUndefined();
  });

  it('stats line and chat cost', () => {
    expect(statsLine(reply({ promptTokens: 1200, tokensOut: 40, tokensThinking: 8, genMs: 2345, telemetryEstimated: true, costUsd: 0.004, searched: true }), 0.004)).toBe(
      '1,200 in · 40 out · 8 thinking · 🌐 web · 2.3s · est. · $0.0040',
    );
    expect(statsLine(reply({ tokensOut: 3 }), undefined)).toBe('3 out · Cost unavailable');
    expect(chatCostText([reply({ costUsd: 0.5 }), reply({ costUsd: 0.25, costEstimated: true })], [])).toBe('~$0.75 this chat');
    expect(chatCostText([reply({ costUsd: 0.5 }), reply({})], [])).toBe('$0.50 known this chat');
    expect(chatCostText([reply({})], [])).toBe('Cost unavailable');
  });

  // "~" marks a cost the provider did not report: reckoned from the token counts, or flagged as estimated.
  const rated = [{ id: 'glm-5.3-flash-uncensored', name: '', description: '', inputUsdPerM: 2, outputUsdPerM: 10 }];
  it.each<[string, Partial<Message>, boolean]>([
    ['reported', { costUsd: 0.003 }, false],
    ['flagged as estimated', { costUsd: 0.003, costEstimated: true }, true],
    ['reckoned from the tokens', { model: 'glm-5.3-flash-uncensored', promptTokens: 1_000 }, true],
  ])('the "~" marker on a cost %s', (_name, extra, marked) => {
    const m = reply({ tokensOut: 100, ...extra });
    expect(statsLine(m, 0.003)!.endsWith(`· ${marked ? '~' : ''}$0.0030`)).toBe(true);
    expect(chatCostText([m], rated)!.startsWith(marked ? '~$' : '$')).toBe(true);
  });
});

describe('a streaming reply', () => {
  const none = () => undefined;
  const handlers = { stop: none, answerNow: none, dismissLoop: none, dismissThink: none };
  const text = 'Here. <artifact title="Harbor">docks</artifact> <recall>harbor</recall> <copy label="Cmd">ls</copy>';
  // Tags the finished reply acts on are masked; with artifacts off it keeps them as text, so the stream shows them.
  it.each([
    ['artifacts on', { artifactsEnabled: true }, 'Here. 📎 (artifact) 🔎 (loading reference…) ls'],
    ['artifacts off', { artifactsEnabled: false }, 'Here. <artifact title="Harbor">docks</artifact> <recall>harbor</recall> ls'],
  ])('%s', (_n, artifactSettings, shown) => {
    const { container } = render(
      <LiveReply generation={{ id: 'g', status: 'streaming', text }} modelLabel="m" dual={false} handlers={handlers} artifactSettings={artifactSettings} />,
    );
    expect(container.querySelector('.msg-body')!.textContent).toBe(`${shown}▋`);
  });

  it.each([
    ['a single chat reads as its committed reply will', false, 'Assistant'],
    ['a ZaruRoru head names itself', true, 'Assistant ①'],
  ])('%s', (_n, dual, who) => {
    const { container } = render(
      <LiveReply generation={{ id: 'g', status: 'streaming', text: 'Hi', head: 1 }} modelLabel="m" dual={dual} handlers={handlers} artifactSettings={{ artifactsEnabled: true }} />,
    );
    expect(container.querySelector('.msg-who')!.textContent).toBe(who);
  });
});

describe('composer placeholder', () => {
  const chat = (mode: 'single' | 'dual', messages: Message[] = [{ id: 'q', role: 'user', content: 'q' }]) =>
    ({ id: 'c', title: 't', mode, messages, createdAt: 1, updatedAt: 1 }) as never;
  it.each([
    ['empty chat', chat('single', []), [], false, 'Ask anything…'],
    ['touch', chat('single'), [], true, 'Message…  (tap Send — Enter makes a new line)'],
    ['dual, both busy', chat('dual'), [1, 2], false, 'Message…  (both heads are busy — this will go next)'],
    ['dual, head 1 busy', chat('dual'), [1], false, 'Message…  (Head 2 is free — no need to wait)'],
    ['dual, idle', chat('dual'), [], false, 'Message…  (Enter to send — no need to wait for a reply)'],
    ['single', chat('single'), [], false, 'Message…  (Enter to send, Shift+Enter for newline)'],
  ] as const)('%s', (_n, c, heads, touch, want) => {
    expect(composerPlaceholder(c, heads, touch)).toBe(want);
  });
});

describe('the reply announcer', () => {
  const chat = (id: string, messages: Message[]) => ({ id, title: '', messages, createdAt: 0, updatedAt: 0 }) as never;
  const ask: Message = { id: 'u1', role: 'user', content: 'Where is Oslo?' };
  const answer: Message = { id: 'a1', role: 'assistant', content: 'In **Norway**.' };

  it('reads out each new reply once, not the replies a chat opens with, and not a ping', () => {
    const { container, rerender } = render(<ReplyAnnouncer chat={chat('c', [ask, answer])} />);
    const region = container.querySelector('[aria-live="polite"]')!;
    expect(region.textContent).toBe('');
    const next: Message = { id: 'a2', role: 'assistant', content: 'It is the capital.' };
    rerender(<ReplyAnnouncer chat={chat('c', [ask, answer, { id: 'u2', role: 'user', content: 'More?' }, next])} />);
    expect(region.textContent).toBe('Assistant: It is the capital.');
    rerender(<ReplyAnnouncer chat={chat('c', [ask, answer, next, { id: 'p', role: 'assistant', content: 'ok', ping: true }])} />);
    expect(region.textContent).toBe('Assistant: It is the capital.');
    rerender(<ReplyAnnouncer chat={chat('other', [answer])} />);
    expect(region.textContent).toBe('');
  });
});
