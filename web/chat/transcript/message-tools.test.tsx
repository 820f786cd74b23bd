import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Conversation, Message } from '../../storage/records';
import { decideSubtext, saveAsArtifact, toggleBookmark, togglePin } from './message-actions';
import { artifactName, groupCalls, parseMessageBody, pingCacheText, toolCallSummary } from './message-body';
import { setRawTextMode } from '../../ui/markdown';
import { MessageView, type MessageHandlers } from './MessageView';
import { bookmarkStops, lastAtOrBefore, messageStops, stepTarget } from './navigation';
import { createSpeechPlayback, PLAYBACK_FAILED_TEXT } from './speech-playback';

afterEach(cleanup);

const call = (name: string, args: [string, string][]) =>
  `<uncensored_tool_call>${name}${args.map(([k, v]) => `<arg_key>${k}</arg_key><arg_value>${v}</arg_value>`).join('')}</tool_call>`;

describe('a reply body taken apart', () => {
  it('inline tool calls come out of the text with their arguments; stray tags and trailing blanks go', () => {
    const content = `Looking.  \n${call(' search ', [[' q ', ' cats ']])}\n<save_artifact/>Found <TOOL_CALL>it</tool_call>.\t`;
    const { calls, parts } = parseMessageBody(content);
    expect(calls).toEqual([{ name: 'search', args: [['q', ' cats ']] }]);
    expect(parts).toEqual([{ kind: 'text', text: 'Looking.\n\nFound it.' }]);
  });

  it.each([
    ['text around a labelled copy block', 'Before <copy label="Cmd">ls -la</copy> after', [{ kind: 'text', text: 'Before' }, { kind: 'copy', label: 'Cmd', text: 'ls -la' }, { kind: 'text', text: 'after' }]],
    ['only copy blocks leave no empty text part', '<COPY>one</COPY>\n<copy label="">two</copy>', [{ kind: 'copy', text: 'one' }, { kind: 'copy', text: 'two' }]],
    ['plain text is one part', 'just *text*', [{ kind: 'text', text: 'just *text*' }]],
  ])('%s', (_n, content, parts) => {
    expect(parseMessageBody(content).parts).toEqual(parts);
  });

  it.each([
    ['one call, one argument, cut to 60', [call('web', [['q', 'x'.repeat(100)]])], `🔧 web(q: "${'x'.repeat(59)}…")`],
    ['one call, two arguments', [call('save', [['a', '1'], ['b', '2']])], '🔧 save (2 args)'],
    ['one call, no argument', [call('ping', [])], '🔧 ping (0 args)'],
    ['several of one name', [call('web', [['q', 'a']]), call('web', [['q', 'b']])], '🔧 web × 2'],
  ])('tool-call summary: %s', (_n, blocks, want) => {
    const [group] = groupCalls(parseMessageBody(blocks.join('')).calls);
    expect(toolCallSummary(group)).toBe(want);
  });

  it('calls group by name in order of first appearance', () => {
    const { calls } = parseMessageBody(call('b', []) + call('a', []) + call('b', []));
    expect(groupCalls(calls).map((g) => [g[0].name, g.length])).toEqual([['b', 2], ['a', 1]]);
  });

  it.each([
    ['## Title line\nbody', 'Title line'],
    ['', 'Artifact'],
    ['   \nmore', 'Artifact'],
    ['y'.repeat(41), `${'y'.repeat(40)}…`],
  ])('artifact name of %j', (content, want) => {
    expect(artifactName(content)).toBe(want);
  });

  it.each([
    [1000, 250, ' · 25% cached'],
    [undefined, 30, ' · 100% cached'],
    [0, 0, ' · 0% cached'],
    [500, undefined, ' · cache not reported'],
  ])('ping cache text %s / %s', (prompt, cached, want) => {
    expect(pingCacheText(prompt, cached)).toBe(want);
  });
});

const handlers = (): MessageHandlers =>
  ({
    toggleDelete: vi.fn(), startEdit: vi.fn(), setEditText: vi.fn(), saveEdit: vi.fn(), cancelEdit: vi.fn(), resend: vi.fn(), redo: vi.fn(), switchBranch: vi.fn(), togglePin: vi.fn(), toggleBookmark: vi.fn(), saveArtifact: vi.fn(),
    speak: vi.fn(), speaking: { subscribe: () => () => undefined, current: () => undefined }, decideSubtext: vi.fn(), answerLengthAsk: vi.fn(),
  });
const tools = (c: HTMLElement) => [...c.querySelectorAll('.msg-tools button')].map((b) => b.textContent);

describe('message tools', () => {
  const chat = (messages: Message[]): Conversation => ({ id: 'c', title: 't', mode: 'single', messages, createdAt: 1, updatedAt: 1 });
  const m = (extra: Partial<Message>): Message => ({ id: 'm', role: 'assistant', content: '# Plan\nsteps', ...extra });

  it('pinning takes a message out of the compacted ones; unpinning leaves the rest alone; bookmarks flip', () => {
    expect(togglePin(chat([m({ compacted: true })]), 'm').messages[0]).toEqual(m({ pinned: true }));
    expect(togglePin(chat([m({ pinned: true })]), 'm').messages[0]).toEqual(m({}));
    expect(toggleBookmark(chat([m({})]), 'm').messages[0]).toEqual(m({ bookmarked: true }));
    expect(toggleBookmark(chat([m({ bookmarked: true })]), 'm').messages[0]).toEqual(m({}));
  });

  it('saving as an artifact appends the content verbatim under its first line', () => {
    const saved = saveAsArtifact(chat([m({})]), 'm');
    expect(saved.artifacts).toEqual([{ id: expect.any(String), name: 'Plan', content: '# Plan\nsteps' }]);
    expect(saveAsArtifact(saved, 'missing')).toBe(saved);
  });

  it('the tools in their order call their handler with the message id', () => {
    const h = handlers();
    const { container } = render(<MessageView message={m({ role: 'user', pinned: true, bookmarked: true })} cost={undefined} handlers={h} canResend />);
    expect(tools(container)).toEqual(['Copy all', '✎', '⑂', '↻', '📌', '🔖', '⤓', '🗑']);
    for (const [label, fn] of [['📌', h.togglePin], ['🔖', h.toggleBookmark], ['⤓', h.saveArtifact]] as const) {
      fireEvent.click([...container.querySelectorAll('.msg-tools button')].find((b) => b.textContent === label)!);
      expect(fn).toHaveBeenCalledWith('m');
    }
  });

  it.each([
    ['writes', true, ['Copied ✓', '✓ Copied', '✓ Copied']],
    ['refuses', false, ['Copy failed', 'Copy failed', 'Copy failed']],
  ])('when the clipboard %s the text, Copy all, the copy field and the saved artifact say so', async (_n, works, shown) => {
    const writeText = vi.fn(async (_text: string) => (works ? undefined : Promise.reject(new Error('denied'))));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true, writable: true });
    const message = m({ content: 'Run <copy label="Cmd">ls -la</copy>', artifactsInline: [{ name: 'Notes', content: 'the notes' }] });
    const { container } = render(<MessageView message={message} cost={undefined} handlers={handlers()} canResend />);
    const buttons = [
      container.querySelector('.msg-tools button[aria-label="Copy all message text"]')!,
      container.querySelector('.copy-field button')!,
      container.querySelector('.inline-artifact .msg-tool')!,
    ];
    for (const b of buttons) fireEvent.click(b);
    await vi.waitFor(() => expect(buttons.map((b) => b.textContent)).toEqual(shown));
    expect(writeText.mock.calls.map(([t]) => t)).toEqual(['Run <copy label="Cmd">ls -la</copy>', 'ls -la', 'the notes']);
  });

  it('a user message shows its images, else the separate images behind a stitched grid; an expired shot says so', () => {
    const srcs = (c: HTMLElement) => [...c.querySelectorAll('.msg-images img')].map((i) => i.getAttribute('src'));
    expect(srcs(render(<MessageView message={m({ role: 'user', images: ['data:a'], displayImages: ['data:b'] })} cost={undefined} handlers={handlers()} />).container)).toEqual(['data:a']);
    cleanup();
    expect(srcs(render(<MessageView message={m({ role: 'user', displayImages: ['data:b', 'data:c'] })} cost={undefined} handlers={handlers()} />).container)).toEqual(['data:b', 'data:c']);
    cleanup();
    expect(render(<MessageView message={m({ role: 'user', shotExpired: true })} cost={undefined} handlers={handlers()} />).container.textContent).toContain('📷 screenshot expired');
  });

  it('a ping is one collapsed line; badges of a reply', () => {
    const ping = render(<MessageView message={m({ ping: true, costUsd: 0.00012, promptTokens: 2000, cachedTokens: 1500, content: 'ok' })} cost={undefined} handlers={handlers()} />);
    expect(ping.container.querySelector('summary')!.textContent).toBe('⚡ Pinged · $0.0001 · 75% cached');
    cleanup();
    // A ping served all from cache costs too little for four decimals.
    const cheap = render(<MessageView message={m({ ping: true, costUsd: 0.00002, promptTokens: 2000, cachedTokens: 2000, content: 'ok' })} cost={undefined} handlers={handlers()} />);
    expect(cheap.container.querySelector('summary')!.textContent).toBe('⚡ Pinged · <$0.0001 · 100% cached');
    expect(ping.container.querySelector('.msg-tools')).toBeNull();
    cleanup();
    const reply = render(<MessageView message={m({ doc: true, cacheWarn: 'prefix changed', thinkingLevelIgnored: true })} cost={undefined} handlers={handlers()} parallel />);
    expect([...reply.container.querySelectorAll('.badge')].map((b) => b.textContent)).toEqual(['📄 doc', '⚠ cache miss', '⚠ thinking level not applied', '∥ parallel']);
    expect(reply.container.querySelector('.badge.warn')!.getAttribute('title')).toBe('Cache compromise detected: prefix changed');
  });

  it('a reply with a tool call written as text shows the call box before the text', () => {
    const { container } = render(<MessageView message={m({ content: `${call('web', [['q', 'cats']])}\nHere.` })} cost={undefined} handlers={handlers()} />);
    expect(container.querySelector('.tool-call-box summary')!.textContent).toBe('🔧 web(q: "cats")');
    expect(container.querySelector('.tool-call-foot')!.textContent).toBe('1 call · raw: <uncensored_tool_call> block');
    expect(container.querySelector('.msg-body')!.textContent).toContain('Here.');
  });
});

describe('documents a reply wrote, and raw mode', () => {
  afterEach(() => setRawTextMode(false));
  const m = (extra: Partial<Message>): Message => ({ id: 'm', role: 'assistant', content: 'Done.', ...extra });

  it('each written document is a folded, copyable section with its size', async () => {
    const copied: string[] = [];
    Object.assign(navigator, { clipboard: { writeText: async (t: string) => void copied.push(t) } });
    const content = '# Mira\n\nA tall **ranger** of the north.';
    const { container, getByTitle, findByText } = render(<MessageView message={m({ artifactsInline: [{ name: 'Mira', content }] })} cost={undefined} handlers={handlers()} />);
    const section = container.querySelector('details.inline-artifact')!;
    expect(section.hasAttribute('open')).toBe(false);
    expect(section.querySelector('summary')!.textContent).toBe('📎 Saved to artifact: Mira 8 words · ~10 tok (grayed — not re-sent; lives in the Artifacts panel)');
    expect(section.querySelector('strong:not(summary strong)')?.textContent).toBe('ranger');
    fireEvent.click(getByTitle('Copy to clipboard'));
    expect(await findByText('✓ Copied')).toBeTruthy();
    expect(copied).toEqual([content]);
  });

  it('raw mode shows a reply\'s copy blocks, tool calls and subtext as the text they are', () => {
    setRawTextMode(true);
    const content = `${call('web', [['q', 'cats']])}\nTry <copy label="Cmd">ls</copy> and <subtext>quiet</subtext>.`;
    const { container } = render(<MessageView message={m({ content })} cost={undefined} handlers={handlers()} />);
    expect(container.querySelector('.tool-call-box, .copy-field, .subtext-box')).toBeNull();
    expect(container.querySelector('.msg-body pre.raw-text')!.textContent).toBe(content);
  });
});

describe('the output contract on a reply', () => {
  const reply = (extra: Partial<Message>): Message => ({ id: 'm', role: 'assistant', content: 'Answer', ...extra });

  it('an asking reply offers the four lengths, each sent as the answer', () => {
    const h = handlers();
    const { container, getByText } = render(<MessageView message={reply({ outLength: 'ask' })} cost={undefined} handlers={h} />);
    expect([...container.querySelectorAll('.length-ask button')].map((b) => b.textContent)).toEqual(['terse', 'brief', 'standard', 'full']);
    fireEvent.click(getByText('standard'));
    expect(h.answerLengthAsk).toHaveBeenCalledWith('standard');
    expect(container.querySelector('.out-chip')).toBeNull();
  });

  it.each([
    [{ outLength: 'brief', outShape: 'list', outRule: '3' }, 'brief · list', 'Output contract — rule 3 resolved to this'],
    [{ outLength: 'full', outShape: 'prose' }, 'full · prose', 'Output contract — rule ? resolved to this'],
  ])('a declared reply shows its chip: %j', (fields, label, title) => {
    const chip = render(<MessageView message={reply(fields)} cost={undefined} handlers={handlers()} />).container.querySelector('.out-chip')!;
    expect([chip.textContent, chip.getAttribute('title')]).toEqual([label, title]);
  });

  it('no chip without a declared length, or on a question', () => {
    expect(render(<MessageView message={reply({})} cost={undefined} handlers={handlers()} />).container.querySelector('.out-chip, .length-ask')).toBeNull();
    cleanup();
    expect(render(<MessageView message={reply({ role: 'user', outLength: 'ask' })} cost={undefined} handlers={handlers()} />).container.querySelector('.out-chip, .length-ask')).toBeNull();
  });
});

describe('subtext', () => {
  const reply: Message = { id: 'm', role: 'assistant', content: 'The door opened.<subtext>She knew.</subtext> He waited.' };
  const chat: Conversation = { id: 'c', title: 't', mode: 'single', messages: [reply], createdAt: 1, updatedAt: 1 };

  it('kept stays tagged and hidden; made public its text joins the reply', () => {
    expect(decideSubtext(chat, 'm', true).messages[0]).toEqual({ ...reply, subtextOk: true });
    expect(decideSubtext(chat, 'm', false).messages[0]).toEqual({ ...reply, subtextOk: false, content: 'The door opened.She knew. He waited.' });
  });

  it('asks while undecided with the question on; otherwise only the collapsed box, the prose without it', () => {
    const h = handlers();
    const asked = render(<MessageView message={reply} cost={undefined} handlers={h} subtextAsk />);
    expect(asked.container.querySelector('.subtext-box summary')!.textContent).toBe('🕯 Hold this back as subtext?');
    expect(asked.container.querySelector('.subtext-box')!.hasAttribute('open')).toBe(true);
    fireEvent.click(asked.getByText('No — it\'s public'));
    expect(h.decideSubtext).toHaveBeenCalledWith('m', false);
    cleanup();
    for (const [message, subtextAsk] of [[reply, false], [{ ...reply, subtextOk: true }, true]] as const) {
      const { container } = render(<MessageView message={message} cost={undefined} handlers={handlers()} subtextAsk={subtextAsk} />);
      expect(container.querySelector('.subtext-box summary')!.textContent).toBe('🕯 Subtext — shapes the scene, not shown in it');
      expect(container.querySelector('.subtext-box')!.hasAttribute('open')).toBe(false);
      expect(container.querySelector('.subtext-ask')).toBeNull();
      expect(container.querySelector('.msg-body > .streamed-markdown, .msg-body > :last-child')!.textContent).not.toContain('She knew');
      cleanup();
    }
  });
});

describe('reading a reply aloud', () => {
  const reply = (id: string, extra: Partial<Message> = {}): Message => ({ id, role: 'assistant', content: `  reply ${id}  `, ...extra });

  function playback() {
    const spoken: string[] = [];
    const released: string[] = [];
    const played: string[] = [];
    const answers: { resolve(url: string): void; reject(e: Error): void }[] = [];
    const sounds: Record<string, { onended: () => void }> = {};
    const p = createSpeechPlayback({
      speak: (_s, text) => (spoken.push(text), new Promise((resolve, reject) => answers.push({ resolve, reject }))),
      sound: (url) => (sounds[url] = { play: async () => void played.push(url), pause: () => undefined, onended: null, onerror: null } as never),
      release: (url) => void released.push(url),
    });
    return { p, spoken, released, played, answers, sounds };
  }
  const settings = {} as never;
  const flush = () => new Promise((r) => setTimeout(r, 0));

  it('speaks the summary else the reply; the same reply again stops it; its end clears the mark', async () => {
    const { p, spoken, played, released, answers, sounds } = playback();
    void p.speak(reply('a', { sayText: 'The gist.' }), settings, () => undefined);
    expect(p.current()).toBe('a');
    answers[0].resolve('blob:a');
    await flush();
    expect([spoken, played]).toEqual([['The gist.'], ['blob:a']]);
    void p.speak(reply('a'), settings, () => undefined);
    expect([p.current(), released]).toEqual([undefined, ['blob:a']]);

    void p.speak(reply('b'), settings, () => undefined);
    answers[1].resolve('blob:b');
    await flush();
    sounds['blob:b'].onended!();
    expect([spoken[1], p.current(), released]).toEqual(['reply b', undefined, ['blob:a', 'blob:b']]);
  });

  it('audio that comes after another reply was chosen is released unplayed; a failure is reported; blank text speaks nothing', async () => {
    const { p, spoken, played, released, answers } = playback();
    const report = vi.fn();
    void p.speak(reply('a'), settings, report);
    void p.speak(reply('b'), settings, report);
    answers[0].resolve('blob:late');
    await flush();
    expect([p.current(), played, released]).toEqual(['b', [], ['blob:late']]);
    answers[1].reject(new Error(''));
    await flush();
    expect([p.current(), report.mock.calls]).toEqual([undefined, [[PLAYBACK_FAILED_TEXT]]]);
    void p.speak(reply('c', { content: '  ' }), settings, report);
    expect([spoken.length, p.current()]).toEqual([2, undefined]);
  });

  it('audio the element cannot decode reports the playback failure, once, though play() rejects after the error', async () => {
    const { p, answers, sounds, released } = playback();
    const report = vi.fn();
    void p.speak(reply('a'), settings, report);
    answers[0].resolve('blob:bad');
    await flush();
    (sounds['blob:bad'] as unknown as { onerror: () => void }).onerror();
    expect([p.current(), released, report.mock.calls]).toEqual([undefined, ['blob:bad'], [[PLAYBACK_FAILED_TEXT]]]);
  });

  it('the tool shows only in voice mode, for a reply, and reads Stop while its reply is spoken', () => {
    const h = { ...handlers(), speaking: { subscribe: () => () => undefined, current: () => 'm' } };
    const m: Message = { id: 'm', role: 'assistant', content: 'Hi' };
    expect(tools(render(<MessageView message={m} cost={undefined} handlers={handlers()} />).container)).not.toContain('🔊');
    cleanup();
    expect(tools(render(<MessageView message={{ ...m, role: 'user' }} cost={undefined} handlers={handlers()} voiceMode />).container)).not.toContain('🔊');
    cleanup();
    const { container } = render(<MessageView message={m} cost={undefined} handlers={h} voiceMode />);
    const stop = [...container.querySelectorAll('.msg-tools button')].find((b) => b.textContent === '⏹')!;
    expect(stop.getAttribute('title')).toBe('Stop');
    fireEvent.click(stop);
    expect(h.speak).toHaveBeenCalledWith(m);
  });
});

describe('navigation steps', () => {
  it.each([
    ['down from above the first', 3, -1, 1, true, { index: 0, toBottom: false }],
    ['down onto the last jumps to the bottom', 3, 1, 1, true, { index: 2, toBottom: true }],
    ['down at the last stays and jumps', 3, 2, 1, true, { index: 2, toBottom: true }],
    ['bookmarks never jump to the bottom', 3, 1, 1, false, { index: 2, toBottom: false }],
    ['up at the first stays', 3, 0, -1, true, { index: 0, toBottom: false }],
    ['up from above everything', 3, -1, -1, true, { index: 0, toBottom: false }],
  ] as const)('%s', (_n, count, current, step, bottomOnLast, want) => {
    expect(stepTarget(count, current, step, bottomOnLast)).toEqual(want);
  });

  it('the reading position and the stops', () => {
    expect([lastAtOrBefore([0, 100, 250], 112), lastAtOrBefore([50], 10), lastAtOrBefore([], 5)]).toEqual([1, -1, -1]);
    expect(stepTarget(0, -1, 1, true)).toBeUndefined();
    const msgs = [
      { id: 'a', role: 'system', content: '' },
      { id: 'b', role: 'user', content: '' },
      { id: 'c', role: 'assistant', content: '', bookmarked: true },
      { id: 'd', role: 'assistant', content: '', delegation: true },
    ] as Message[];
    expect([messageStops(msgs), bookmarkStops(msgs)]).toEqual([[1, 2], [2]]);
  });
});
