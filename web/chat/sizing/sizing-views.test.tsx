import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { Message } from '../../storage/records';
import { testChat, testStore } from '../test-store';
import { CompactedSearch } from './CompactedSearch';
import type { Scope } from './request-sizer';
import { createScopeFlow } from './scope-flow';
import { MoreToolsDrawer, ScopeQuestionCard } from './ScopeViews';

afterEach(cleanup);

const VERDICT: Scope = { length: 'brief', shape: 'answer', words: [40, 120], why: '' };

describe('the scope card and the more-tools drawer', () => {
  function setup() {
    const { store } = testStore([testChat('c')]);
    const sent: { scope?: Scope }[] = [];
    let answer: (s: Scope) => void = () => undefined;
    const flow = createScopeFlow({ store, size: () => new Promise((r) => (answer = (scope) => r({ scope, ms: 5 }))), study: { prepare: () => undefined } });
    const view = render(
      <>
        <ScopeQuestionCard flow={flow} />
        <MoreToolsDrawer flow={flow} disabled={false} />
      </>,
    );
    const take = () => flow.scoping.take('c', { text: 'Why?', images: [], docs: [] }, (_c, d) => (sent.push({ scope: d.scope }), { accepted: true, chatId: 'c' }));
    return { flow, view, sent, take, answer: (s: Scope) => act(async () => answer(s)) };
  }

  it('arms scoping from the drawer, shows "sizing…" while it runs, and the card sends the edited range', async () => {
    const { view, sent, take, answer } = setup();
    // Its name is its visible words; the arrow and the dot are not read.
    const toggle = view.getByRole('button', { name: 'more tools' });
    expect(toggle.textContent).toBe('more tools ▴');
    fireEvent.click(toggle);
    fireEvent.click(view.getByText('⟡ scope'));
    expect(view.getByRole('button', { name: 'more tools — Scope active' }).textContent).toBe('more tools ▾ • — Scope active');
    act(() => void take());
    expect((view.getByText('⟡ sizing…') as HTMLButtonElement).disabled).toBe(true);
    await answer(VERDICT);
    expect(view.getByText('no reason given · the scoper saw only this message, not the conversation.')).toBeTruthy();
    fireEvent.change(view.getByLabelText('Most words'), { target: { value: '900' } });
    expect(view.getByText('Suggested scope: full · answer · 40–900 words')).toBeTruthy();
    fireEvent.change(view.getByLabelText('Shape'), { target: { value: 'table' } });
    fireEvent.click(view.getByText('Confirm & send'));
    expect(sent).toEqual([{ scope: { length: 'full', shape: 'table', words: [40, 900], why: '' } }]);
    expect(view.queryByText('Confirm & send')).toBeNull();
    fireEvent.click(view.getByTitle('Collapse advanced tools'));
    expect(view.queryByText('Advanced tools')).toBeNull();
  });

  it('"Send unscoped" sends the draft without a scope', async () => {
    const { flow, view, sent, take, answer } = setup();
    flow.setArmed(true);
    act(() => void take());
    await answer(VERDICT);
    fireEvent.click(view.getByTitle('Send this message with no scope instruction'));
    expect(sent).toEqual([{ scope: undefined }]);
  });
});

describe('searching compacted messages', () => {
  const folded = (id: string, role: 'user' | 'assistant', content: string): Message => ({ id, role, content, compacted: true, compactedGen: 1 });
  const messages: Message[] = [
    folded('m1', 'user', 'The lighthouse keeper was named Ostrander.'),
    folded('m2', 'assistant', 'Ostrander kept a red lamp.'),
    { id: 'm3', role: 'user', content: 'What was his name again?' },
  ];

  it('finds folded messages, quotes a span once at the end of the chat and then marks it as already here', async () => {
    const { store, current } = testStore([testChat('c', { messages, title: 'Sea', number: 4 } as never)]);
    const view = render(<CompactedSearch store={store} chat={current()} />);
    const rerender = () => view.rerender(<CompactedSearch store={store} chat={current()} />);
    fireEvent.click(view.getByText('▸ 2 compacted messages'));
    const box = view.getByPlaceholderText('Search them — bring detail back');
    fireEvent.change(box, { target: { value: 'zebra' } });
    expect(view.getByText('Nothing in the compacted messages matches that.')).toBeTruthy();
    fireEvent.change(box, { target: { value: 'red lamp ostrander' } });
    expect([...view.container.querySelectorAll('.compacted-hit')].map((h) => h.firstChild!.textContent)).toEqual(['message 2 · Assistant', 'message 1 · You']);
    const bring = view.getAllByText(/^bring forward · ~\d+$/)[0];
    expect(bring.getAttribute('title')).toMatch(/^Quote messages 1-2 verbatim at the end of the chat\. Adds ~\d+ tokens once/);
    await act(async () => void fireEvent.click(bring));
    const quote = current().messages[3];
    expect(quote).toMatchObject({ role: 'user', quotedSpan: 'span:m1..m2' });
    expect(quote.content.startsWith('RECOVERED FROM EARLIER IN THIS CONVERSATION (')).toBe(true);
    expect((box as HTMLInputElement).value).toBe('');
    rerender();
    fireEvent.change(box, { target: { value: 'lamp' } });
    expect((view.getByText('already here') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(box, { key: 'Escape' });
    expect(view.queryByPlaceholderText('Search them — bring detail back')).toBeNull();
  });

  it('is not shown while nothing is compacted', () => {
    const { store, current } = testStore([testChat('c', { messages: [messages[2]] })]);
    expect(render(<CompactedSearch store={store} chat={current()} />).container.textContent).toBe('');
  });
});
