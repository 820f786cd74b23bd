// Nothing moves under the reader while a reply comes and goes, in the real
// shell at a small and a large window: the composer keeps its box when a reply
// starts and ends (its stop controls take no row of their own), and a Redo's
// reply streams where it is stored, below the reply it replaces.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from '../harness/display.mjs';
import { withText } from '../harness/desktop.mjs';
import { startChatShell, sendInNewChat, typeAndEnter, heldStreams, release, SAVE_KEY, NO_TITLES } from '../harness/chat-shell.mjs';

let shell, page, seam, openrouter;

before(async () => {
  shell = await startChatShell('chat-steady', { setup: SAVE_KEY + NO_TITLES });
  ({ page, seam, openrouter } = shell);
});

after(() => shell?.stop());

const resize = (width, height) => page.client.Emulation.setDeviceMetricsOverride({ width, height, deviceScaleFactor: 1, mobile: false });

/** The composer's box and its stack's (what the transcript yields to) once two frames have passed. */
const composerBox = () =>
  page.evaluate(`(async () => {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const box = (s) => { const r = document.querySelector(s).getBoundingClientRect(); return { top: Math.round(r.top), height: Math.round(r.height) }; };
    return { stack: box('.composer-stack'), composer: box('.composer') };
  })()`);

/** A message's top within the transcript's content, whatever the scroll. */
const topOf = (selector) =>
  page.evaluate(`(() => {
    const t = document.querySelector('.transcript');
    const el = ${selector};
    return el ? Math.round(el.getBoundingClientRect().top - t.getBoundingClientRect().top + t.scrollTop) : null;
  })()`);

const replying = async (chatId) => {
  await waitFor(async () => (await heldStreams(openrouter)) === 1, { what: 'the held reply' });
  await waitFor(() => page.evaluate(`!!document.querySelector('.msg.live') && !!${withText('.composer button', '■ Stop')}`), { what: 'the live reply and its stops' });
  return chatId;
};
const landed = async (chatId) => {
  await release(openrouter);
  await waitFor(() => seam(`return !workspace.state.generations[${JSON.stringify(chatId)}]?.length;`), { what: 'the reply stored' });
  await waitFor(() => page.evaluate(`!document.querySelector('.msg.live')`), { what: 'the live reply gone' });
};

async function shoot(name, width, height) {
  const dir = process.env.LQ_E2E_SHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, `${name}-${width}x${height}.png`), await page.screenshot());
}

for (const [width, height] of [[800, 600], [1600, 1000]]) {
  test(`at ${width}×${height} the composer keeps its box through a reply, and a Redo streams below the reply it replaces`, async () => {
    await resize(width, height);
    await release(openrouter);
    const chatId = await sendInNewChat(page, 'First question [fake:hold]');
    await replying(chatId);
    await landed(chatId);

    const idle = await composerBox();
    await typeAndEnter(page, 'Second question [fake:hold]');
    await replying(chatId);
    await shoot('steady-streaming', width, height);
    assert.deepEqual(await composerBox(), idle, 'the composer while the reply streams');
    await landed(chatId);
    assert.deepEqual(await composerBox(), idle, 'the composer once the reply is stored');

    const old = await seam(`return workspace.state.conversations.find((c) => c.id === ${JSON.stringify(chatId)}).messages.at(-1).id;`);
    const oldReply = `document.querySelector('.msg-wrap[data-id="${old}"] .msg')`;
    // A press in the transcript first takes the focus from the box, as a reader's does (the narrow composer shows its modes again).
    await page.press(`[...document.querySelectorAll('.msg.assistant .msg-body')].at(-1)`, 'the last reply');
    const away = await composerBox();
    await page.press(withText('.msg.assistant button', '↻ Redo'), 'Redo on the last reply');
    await replying(chatId);
    await shoot('steady-redo', width, height);
    assert.deepEqual(await composerBox(), away, 'the composer while the Redo streams');
    const streaming = await topOf(`document.querySelector('.msg.live')`);
    const oldBottom = await page.evaluate(`(() => { const t = document.querySelector('.transcript'); const r = ${oldReply}.getBoundingClientRect(); return Math.round(r.bottom - t.getBoundingClientRect().top + t.scrollTop); })()`);
    assert.ok(streaming >= oldBottom, `the Redo streams below the replaced reply (${streaming} against ${oldBottom})`);
    await landed(chatId);
    const stored = await seam(`return workspace.state.conversations.find((c) => c.id === ${JSON.stringify(chatId)}).messages.at(-1).id;`);
    assert.notEqual(stored, old);
    const settled = await topOf(`document.querySelector('.msg-wrap[data-id="${stored}"] .msg')`);
    assert.ok(Math.abs(settled - streaming) <= 2, `the stored reply stays where it streamed (${settled} against ${streaming})`);
    assert.deepEqual(await composerBox(), away, 'the composer once the Redo is stored');
  });
}
