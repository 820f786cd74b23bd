// A long reply streaming into the transcript in the real shell, while the
// reader types on: the view follows its end while the reader is there and
// stays put once they scroll up, in the plain list and in the long
// (virtualised) one, where it grows below the items and leaves their box as
// it is, and is at the end when the reply lands; the reply never gets shorter
// as it grows; the stored reply reads as one Markdown text (one
// view, heading ids numbered across the whole reply). While it streams, the
// live panel button pulses and the cursor blinks without any animation of the
// page's own, which would restyle them in every task that reads layout.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { waitFor } from '../harness/display.mjs';
import { startChatShell, sendInNewChat, typeAndEnter, SAVE_KEY, NO_TITLES } from '../harness/chat-shell.mjs';

let shell, page, seam;

before(async () => {
  shell = await startChatShell('transcript-stream', { setup: SAVE_KEY + NO_TITLES });
  ({ page, seam } = shell);
});

after(() => shell?.stop());

const scrollerOf = `(document.querySelector('.transcript [data-virtuoso-scroller]') ?? document.querySelector('.transcript'))`;
const liveLength = () => page.evaluate(`document.querySelector('.msg.live .msg-body')?.textContent.length ?? 0`);
const gapBelow = () => page.evaluate(`(() => { const s = ${scrollerOf}; return s.scrollHeight - s.scrollTop - s.clientHeight; })()`);
const grown = async (by, what) => {
  const from = await liveLength();
  await waitFor(async () => (await liveLength()) > from + by, { what, timeout: 30000 });
};
const settled = () => seam(`return Object.values(workspace.state.generations).every((g) => !g?.length);`);

/** Records every height of the live reply from now on, for `shrinks` to read. */
async function recordHeights() {
  await waitFor(() => page.evaluate(`!!document.querySelector('.msg.live .msg-body')`), { what: 'the live reply' });
  await page.evaluate(`(() => {
    const reply = document.querySelector('.msg.live');
    window.__heights = [];
    new ResizeObserver(() => reply.isConnected && window.__heights.push(reply.offsetHeight)).observe(reply);
  })()`);
}
/** The reply's drops in height by more than its header row can move (its chips come and go). */
const shrinks = async () => {
  const heights = await page.evaluate('window.__heights');
  return heights.filter((h, i) => i && h < heights[i - 1] - 4);
};

/** Grows the reply step by step while the reader types a word a step; the end must be followed each time. */
async function followWhileTyping(steps) {
  await page.evaluate(`document.querySelector('.composer-box').focus()`);
  for (let step = 0; step < steps; step++) {
    await page.client.Input.insertText({ text: 'and a word more ' });
    await grown(200, 'the reply to grow');
    await waitFor(async () => (await gapBelow()) < 80, { what: 'the end followed' });
  }
}

test('the plain list follows a growing reply until the reader scrolls up; the stored reply is one Markdown view', async () => {
  const chatId = await sendInNewChat(page, 'go [fake:long tokens=5000 rate=100]');
  await recordHeights();
  await waitFor(() => page.evaluate(`(() => { const t = document.querySelector('.transcript'); return t.scrollHeight > 2 * t.clientHeight; })()`), { what: 'a reply taller than the view', timeout: 30000 });
  await followWhileTyping(8);

  await page.evaluate(`(() => { const t = document.querySelector('.transcript'); t.scrollTop = 0; t.dispatchEvent(new Event('scroll')); })()`);
  await grown(400, 'the reply to grow after scrolling up');
  assert.equal(await page.evaluate(`document.querySelector('.transcript').scrollTop`), 0, 'the reader stays where they scrolled');
  // Finished blocks are drawn in runs; a new run keeps the height its blocks had.
  await waitFor(() => page.evaluate(`document.querySelectorAll('.msg.live .md-run.settled').length >= 2`), { what: 'two finished runs', timeout: 60000 });
  assert.deepEqual(await shrinks(), [], 'the reply never got shorter as it grew');

  await waitFor(() => seam(`return !workspace.state.generations[${JSON.stringify(chatId)}];`), { what: 'the reply stored', timeout: 60000 });
  const body = await waitFor(() => page.evaluate(`(() => {
    const reply = [...document.querySelectorAll('.msg.assistant:not(.live)')].at(-1);
    const views = reply?.querySelectorAll('.msg-body .md');
    return views?.length ? { views: views.length, ids: [...reply.querySelectorAll('.msg-body h2')].map((h) => h.id) } : undefined;
  })()`), { what: 'the stored reply drawn' });
  assert.equal(body.views, 1);
  // "## Part 2" … "## Part 42": each heading keeps its own id.
  assert.deepEqual(body.ids, Array.from({ length: body.ids.length }, (_, i) => `part-${i + 2}`));
  assert.ok(body.ids.length >= 40);
});

test('the long list follows a growing reply below its items while the reader types, leaving their box unchanged, and is at its end when the reply lands', async () => {
  await waitFor(settled, { what: 'no reply in flight' });
  // Counts the changes of height the list hears of its items' box, from the list's first drawing on.
  await page.evaluate(`(() => {
    const Native = window.ResizeObserver;
    window.__itemResizes = 0;
    let height;
    window.ResizeObserver = class extends Native {
      constructor(callback) {
        super((entries, observer) => {
          for (const e of entries) {
            if (!e.target.matches('[data-testid="virtuoso-item-list"]') || e.contentRect.height === height) continue;
            height = e.contentRect.height;
            window.__itemResizes++;
          }
          callback(entries, observer);
        });
      }
    };
  })()`);
  const messages = Array.from({ length: 120 }, (_, i) => ({ id: `long-${i}`, role: i % 2 ? 'assistant' : 'user', content: `Message ${i}\n\n${'A line of text. '.repeat(20)}` }));
  await seam(`
    await workspace.commitConversation(${JSON.stringify({ id: 'long', title: 'Long', mode: 'single', messages, createdAt: 1, updatedAt: 1 })});
    workspace.selectChat('long');
  `);
  await waitFor(() => page.evaluate(`!!document.querySelector('.transcript-list.long') && [...document.querySelectorAll('.msg')].some((m) => m.textContent.includes('Message 119'))`), { what: 'the long chat', timeout: 30000 });
  assert.ok(await page.evaluate(`!!document.querySelector('[data-testid="virtuoso-item-list"]')`), 'the items have their box');
  await typeAndEnter(page, 'go [fake:long tokens=8000 rate=400]');
  // Once the reply reaches beyond the view and the rows the list draws past it, no item comes into view or leaves it.
  await waitFor(() => page.evaluate(`(document.querySelector('.msg.live')?.offsetHeight ?? 0) > ${scrollerOf}.clientHeight + 1200`), { what: 'the reply taller than the view', timeout: 30000 });
  const resizesBefore = await page.evaluate('window.__itemResizes');
  await recordHeights();
  await followWhileTyping(6);
  assert.deepEqual(await shrinks(), [], 'the reply never got shorter as it grew');
  // The live reply grows below the items: their box keeps its height, and the list has nothing to measure and place again.
  const resized = (await page.evaluate('window.__itemResizes')) - resizesBefore;
  assert.ok(resized <= 1, `the items' box changed its height ${resized} times while the reply streamed`);

  await waitFor(() => seam(`return !workspace.state.generations.long;`), { what: 'the reply stored', timeout: 60000 });
  await waitFor(() => page.evaluate(`[...document.querySelectorAll('.msg.assistant:not(.live)')].some((m) => m.textContent.includes('Part 10'))`), { what: 'the stored reply drawn' });
  await waitFor(async () => (await gapBelow()) < 2, { what: 'the view at the end of the landed reply' });
});

/** The spread of grey levels within `rect` of the window as drawn: the icon's strokes against the button behind them. */
async function contrastOf(rect) {
  return Number(execFileSync('convert', ['png:-', '-colorspace', 'Gray', '-format', '%[fx:maxima-minima]', 'info:'], { input: await page.screenshot(rect) }));
}

test('while a reply streams, the page runs no endless animation, and the Control Center icon pulses to about 45 % and back', async () => {
  await waitFor(settled, { what: 'no reply in flight' });
  await sendInNewChat(page, 'go [fake:long tokens=3000 rate=100]');
  await waitFor(() => page.evaluate(`!!document.querySelector('.msg.live .cursor') && !!document.querySelector('.panel-btn.live .ico')`), { what: 'the live reply and the live panel button' });
  const endless = await page.evaluate(`document.getAnimations().filter((a) => a.effect?.getTiming().iterations === Infinity).map((a) => a.animationName ?? a.id)`);
  assert.deepEqual(endless, []);

  const rect = await page.evaluate(`(() => { const r = document.querySelector('.panel-btn.live .ico').getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; })()`);
  let low = Infinity;
  let high = 0;
  await waitFor(async () => {
    const contrast = await contrastOf(rect);
    low = Math.min(low, contrast);
    high = Math.max(high, contrast);
    return high > 0 && low / high < 0.6;
  }, { what: 'the icon dimmed and bright again', timeout: 20000, interval: 30 });
  assert.ok(low / high > 0.3, `the icon dims to about 45 %, not out of sight: ${low} of ${high}`);
});
