// The main window in the real shell at the sizes users have: the message box
// keeps a writing width and a height that follows its text, in the quick home
// and in a chat, while a reply streams and after it; the main screens keep
// their controls whole, inside the window and apart; the welcome card's
// controls have their height; every symbol has a glyph in the shell's own web
// view; a click in the model picker that Settings opened leaves Settings open;
// opening a chat closes the Denoise screen; each side panel keeps its contents
// clear of its sides; on small windows the transcript keeps most of the height,
// the Agent Room with an agent's settings open keeps its message box in the
// window, and the Control Center's body has room and scrolls inside it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../harness/display.mjs';
import { startChatShell, heldStreams, release, typeAndEnter, NO_TITLES, SAVE_KEY } from '../harness/chat-shell.mjs';
import { withText } from '../harness/desktop.mjs';
import { assertEveryGlyphDrawn } from '../harness/glyphs.mjs';
import { modelTestWithReplies, openTool } from '../harness/tools-group.mjs';

let shell, page, seam, openrouter;

before(async () => {
  shell = await startChatShell('screen-fit', { setup: `${SAVE_KEY} ${NO_TITLES}` });
  ({ page, seam, openrouter } = shell);
});

after(() => shell?.stop());

const resize = (width, height) => page.client.Emulation.setDeviceMetricsOverride({ width, height, deviceScaleFactor: 1, mobile: false });

/** The box's size against the composer's, and the window's height, once two frames have passed. */
const boxFit = () =>
  page.evaluate(`(async () => {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const box = document.querySelector('.composer-box').getBoundingClientRect();
    const row = document.querySelector('.composer').getBoundingClientRect();
    return { width: Math.round(box.width), rowWidth: Math.round(row.width), height: Math.round(box.height), viewport: innerHeight };
  })()`);

const SIZES = [[720, 520], [800, 600], [1280, 800], [1600, 1000]];

/** At every size: the box has most of the composer's width and, empty, the height of a line or two. */
async function assertFits(where) {
  for (const [w, h] of SIZES) {
    await resize(w, h);
    await waitFor(async () => (await boxFit()).viewport === h, { what: `the ${w}×${h} window` });
    const fit = await boxFit();
    assert.ok(fit.width >= fit.rowWidth * 0.9, `${where} at ${w}×${h}: the box is ${fit.width} px wide in a ${fit.rowWidth} px composer`);
    assert.ok(fit.height <= 70, `${where} at ${w}×${h}: the empty box is ${fit.height} px high`);
  }
}

test('the message box keeps its width and its height in the quick home, while a reply streams and after', async () => {
  await seam('workspace.goQuickHome();');
  await waitFor(() => page.evaluate('document.querySelector(".composer-box")?.value === ""'), { what: 'the quick home' });
  await assertFits('the quick home');

  await resize(1600, 1000);
  await typeAndEnter(page, 'Tell me a long story [fake:hold]');
  await waitFor(async () => (await heldStreams(openrouter)) === 1, { what: 'the reply streaming' });
  await waitFor(() => page.evaluate('!!document.querySelector(".composer-btn.stop")'), { what: 'the Stop button' });
  await assertFits('a streaming chat');

  await release(openrouter);
  await waitFor(() => page.evaluate('!document.querySelector(".composer-btn.stop")'), { what: 'the reply to end' });
  await assertFits('the chat after the reply');

  // Lines make it grow; clearing them brings it back down.
  await resize(1600, 1000);
  const idle = (await boxFit()).height;
  const type = (text) => page.evaluate(`(() => {
    const box = document.querySelector('.composer-box');
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, ${JSON.stringify(text)});
    box.dispatchEvent(new Event('input', { bubbles: true }));
  })()`);
  await type('one\ntwo\nthree\nfour');
  await waitFor(async () => (await boxFit()).height > idle + 40, { what: 'the box to grow' });
  await type('');
  await waitFor(async () => (await boxFit()).height === idle, { what: 'the box to come back down' });
});

test('on a tall window a click in the model picker Settings opened keeps Settings open', async () => {
  await resize(1920, 1040);
  await seam('workspace.setSettingsOpen(true);');
  await waitFor(() => page.evaluate('!!document.querySelector(".settings-dialog .mp-root button")'), { what: 'the default-model picker' });
  await page.click('document.querySelector(".settings-dialog .mp-root button")', 'the default-model picker');
  await waitFor(() => page.evaluate('!!document.querySelector(".mp-search")'), { what: 'the model search box' });
  const { x, y, outside } = await page.evaluate(`(() => {
    const r = document.querySelector('.mp-search').getBoundingClientRect();
    const d = document.querySelector('.settings-dialog').getBoundingClientRect();
    return { x: r.x + 10, y: r.y + r.height / 2, outside: r.y + r.height / 2 < d.top };
  })()`);
  assert.ok(outside, 'the search box reaches above the dialog on this window');
  await page.pressAt({ x, y });
  await page.client.Input.insertText({ text: 'glm' });
  assert.equal(await seam('return workspace.state.settingsOpen;'), true);
  assert.equal(await page.evaluate('document.querySelector(".mp-search").value'), 'glm');
  // A press on the backdrop itself still closes it.
  await page.pressAt({ x: 3, y: 1030 });
  await waitFor(() => seam('return !workspace.state.settingsOpen;'), { what: 'Settings closed by its backdrop' });
});

test('opening a chat while Denoise shows closes Denoise', async () => {
  await resize(1600, 1000);
  const chatId = await seam('return workspace.state.conversations.find((c) => c.quick)?.id;');
  assert.ok(chatId, 'the quick chat of the first test');
  await seam(`workspace.switchMainView('denoise');`);
  await waitFor(() => page.evaluate('!document.querySelector(".composer-box")'), { what: 'the Denoise screen' });
  await seam(`workspace.openChat(${JSON.stringify(chatId)});`);
  await waitFor(() => page.evaluate('!!document.querySelector(".composer-box")'), { what: 'the chat view' });
  assert.equal(await seam('return workspace.state.mainView;'), 'dual');
});

test('the undo toast stands above the composer, clear of its buttons', async () => {
  await resize(800, 600);
  await seam(`workspace.set({ quickUndo: { before: workspace.activeChat(), after: workspace.activeChat(), label: 'Moved to Archive' } });`);
  await waitFor(() => page.evaluate('!!document.querySelector(".toast")'), { what: 'the undo toast' });
  const [toast, composer] = await page.evaluate(`['.toast', '.composer'].map((s) => document.querySelector(s).getBoundingClientRect().toJSON())`);
  assert.ok(toast.bottom <= composer.top, `the toast ends at ${toast.bottom}, the composer starts at ${composer.top}`);
  await seam('workspace.dismissUndo();');
});

/** The first element of each selector: its rectangle, and whether it scrolls sideways or down; null where there is none. */
const layoutOf = (selectors) =>
  page.evaluate(`(async () => {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return ${JSON.stringify(selectors)}.map((s) => {
      const el = document.querySelector(s);
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height, sideways: el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== 'hidden', scrolls: el.scrollHeight > el.clientHeight + 1 };
    });
  })()`);

/**
 * The main screens. `parts`: selector → [least width, least height] that must
 * show whole inside the window; `apart`: pairs that must not overlap; `flat`:
 * boxes that must not scroll sideways; `closes`: [bar, view] where, once the view
 * scrolls, the bar ends where the view does, so nothing scrolled under it shows below it. `open` brings the screen up once, the
 * sizes are then gone through; `close` leaves it.
 */
const SCREENS = [
  {
    name: 'the quick home',
    open: () => seam('workspace.goQuickHome();'),
    parts: { '.composer-box': [300, 20], '.composer-btn.send': [30, 30], '.empty-state h1': [100, 10] },
    apart: [['.empty-state', '.composer']],
  },
  {
    name: 'a chat with an error',
    open: async () => {
      const id = await seam('return workspace.state.conversations.find((c) => c.quick)?.id;');
      await seam(`workspace.openChat(${JSON.stringify(id)}); workspace.showError('The provider refused the request.');`);
    },
    close: () => seam('workspace.showError(null);'),
    parts: { '.error-bar': [300, 20], '.composer-box': [300, 20], '.composer-btn.send': [30, 30] },
    apart: [['.error-bar', '.composer'], ['.error-bar', '.topbar']],
  },
  {
    name: 'Settings',
    open: () => seam('workspace.setSettingsOpen(true);'),
    close: () => seam('workspace.setSettingsOpen(false);'),
    parts: { '.settings-dialog': [500, 300], '.settings-dialog .mp-root button': [100, 20] },
  },
  {
    name: 'the Control Center',
    open: () => seam(`workspace.setSidePanel('control');`),
    close: () => seam('workspace.setSidePanel(null);'),
    parts: { '.side-panel-body': [300, 150], '.composer-box': [300, 20], '.composer-btn.send': [30, 30] },
    apart: [['.side-panel', '.composer']],
  },
  {
    name: 'the Model Tester with replies',
    open: async () => {
      await openTool(page, 'Model Tester');
      await modelTestWithReplies(page);
    },
    parts: { '.tester-scroll': [300, 200], '.tester-card': [200, 40], '.tester-composer textarea': [250, 30], '.tester-composer .send': [30, 20] },
    apart: [['.tester-scroll', '.tester-composer']],
    flat: ['.tester-scroll'],
  },
  {
    name: 'the Image Crafter with a job result',
    open: async () => {
      await openTool(page, 'Image Crafter');
      await page.click(withText('.main button', '＋ New character'), 'New character');
      await page.fill(`document.querySelector('textarea[aria-label=Profile]')`, 'A tall woman with short red hair.');
      await page.click(withText('.crafter-modes button', 'Base reference'), 'Base reference');
      await page.fill(`document.querySelector('.crafter-job textarea')`, 'A front-facing portrait on a plain grey background.');
      await page.click(withText('.crafter-job button', 'Run via API'), 'Run via API');
      await waitFor(() => page.evaluate(`!!document.querySelector('.crafter-result img')?.naturalWidth`), { what: 'the job result' });
    },
    parts: { '.crafter-page': [400, 200], 'textarea[aria-label=Profile]': [150, 60], '.crafter-list button': [100, 20] },
    flat: ['.crafter-main', '.crafter-list'],
  },
];

const FIT_SIZES = [[800, 600], [1600, 1000]];

test('the main screens keep their controls whole, inside the window and apart', async () => {
  const overlap = (a, b) => a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1;
  for (const screen of SCREENS) {
    await resize(...FIT_SIZES.at(-1));
    await screen.open();
    for (const [w, h] of FIT_SIZES) {
      await resize(w, h);
      await waitFor(async () => (await page.evaluate('innerWidth')) === w, { what: `the ${w}×${h} window` });
      const where = `${screen.name} at ${w}×${h}`;
      const parts = Object.entries(screen.parts);
      const rects = await layoutOf(parts.map(([s]) => s));
      parts.forEach(([selector, [minWidth, minHeight]], i) => {
        const r = rects[i];
        assert.ok(r, `${where}: ${selector} is there`);
        assert.ok(r.width >= minWidth && r.height >= minHeight, `${where}: ${selector} is ${Math.round(r.width)}×${Math.round(r.height)}`);
        assert.ok(r.left >= 0 && r.top >= 0 && r.right <= w + 0.5 && r.bottom <= h + 0.5, `${where}: ${selector} reaches ${JSON.stringify(r)}`);
      });
      for (const [a, b] of screen.apart ?? []) {
        const [ra, rb] = await layoutOf([a, b]);
        assert.ok(ra && rb && !overlap(ra, rb), `${where}: ${a} and ${b} overlap (${JSON.stringify([ra, rb])})`);
      }
      if (screen.closes) {
        const [bar, view] = await layoutOf(screen.closes);
        if (view.scrolls) assert.ok(Math.abs(bar.bottom - view.bottom) < 1, `${where}: ${screen.closes[0]} ends at ${bar.bottom}, its view at ${view.bottom}`);
      }
      for (const [i, r] of (await layoutOf(screen.flat ?? [])).entries()) assert.equal(r?.sideways, false, `${where}: ${screen.flat[i]} scrolls sideways`);
    }
    await screen.close?.();
  }
});

/** Text, controls and pictures of the open side panel that come within 4 px of its sides (its scroll bar's gutter aside). */
const crowdingPanelEdges = () =>
  page.evaluate(`(async () => {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const body = document.querySelector('.side-panel-body');
    const left = body.getBoundingClientRect().left;
    const right = left + body.clientWidth;
    const drawn = (e) => e.getClientRects().length && (e.matches('button, input, select, textarea, img') || [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()));
    return [...body.querySelectorAll('*')].filter(drawn).flatMap((e) => {
      const r = e.getBoundingClientRect();
      return r.left - left < 4 || right - r.right < 4 ? [\`\${e.tagName.toLowerCase()}.\${e.className} "\${e.textContent.trim().slice(0, 30)}"\`] : [];
    });
  })()`);

test('every side panel keeps its text and controls clear of its sides', async () => {
  const id = await seam('return workspace.state.conversations.find((c) => c.quick && c.messages.length)?.id;');
  await seam(`workspace.openChat(${JSON.stringify(id)});`);
  const count = await waitFor(() => page.evaluate('document.querySelectorAll(".panel-btn").length || null'), { what: 'the panel buttons' });
  for (const [w, h] of FIT_SIZES) {
    await resize(w, h);
    await page.evaluate('document.activeElement?.blur()');
    for (let i = 0; i < count; i++) {
      const button = `document.querySelectorAll('.panel-btn')[${i}]`;
      await page.press(button, `panel button ${i}`);
      await waitFor(() => page.evaluate('!!document.querySelector(".side-panel-body")'), { what: `panel ${i}` });
      const title = await page.evaluate('document.querySelector(".side-panel-head").textContent.trim()');
      assert.deepEqual(await crowdingPanelEdges(), [], `${title} at ${w}×${h}`);
      await seam('workspace.setSidePanel(null);');
    }
  }
});

test('the welcome card has 44 px controls on windows up to 800 px and 34 px wider', async () => {
  await seam('workspace.goQuickHome();');
  await waitFor(() => page.evaluate('!!document.querySelector(".main.quick-welcome .composer-btn.send")'), { what: 'the welcome layout' });
  // The quick home gives the box the focus, and a narrow window then keeps only the box: the card's controls show unfocused.
  await page.evaluate('document.activeElement.blur()');
  for (const [w, h, px] of [[800, 600, 44], [1600, 1000, 34]]) {
    await resize(w, h);
    await waitFor(async () => (await page.evaluate('innerWidth')) === w, { what: `the ${w}×${h} window` });
    const heights = await page.evaluate(`['.composer-btn.send', '.composer-btn.mode-btn', '.composer .dictation-mic', '.composer-attach', '.composer .shot-arm']
      .map((s) => [s, parseFloat(getComputedStyle(document.querySelector(s)).height)])`);
    for (const [selector, height] of heights) assert.equal(height, px, `${selector} at ${w}×${h}`);
  }
  // Out of the welcome card the wider window keeps the usual 2.375 rem.
  const id = await seam('return workspace.state.conversations.find((c) => c.quick && c.messages.length)?.id;');
  await seam(`workspace.openChat(${JSON.stringify(id)});`);
  await waitFor(() => page.evaluate('!document.querySelector(".main.quick-welcome")'), { what: 'the chat' });
  const [height, rem] = await page.evaluate(`[getComputedStyle(document.querySelector('.composer-btn.send')).height, getComputedStyle(document.documentElement).fontSize].map(parseFloat)`);
  assert.equal(height, 2.375 * rem);
});

test('every symbol of the interface has a glyph in the shell', async () => {
  await assertEveryGlyphDrawn((source) => page.evaluate(source));
});

/** The transcript's height and the rows the composer's controls take, once two frames have passed. */
const roomOf = () =>
  page.evaluate(`(async () => {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const top = (e) => Math.round(e.getBoundingClientRect().top);
    const controls = [...document.querySelectorAll('.composer button')].filter((e) => e.getBoundingClientRect().height > 0);
    // While a single chat writes, Stop stands in Send's place.
    const send = document.querySelector('.composer-btn.send') ?? document.querySelector('.composer-btn.stop');
    return {
      transcript: Math.round(document.querySelector('.transcript')?.getBoundingClientRect().height ?? 0),
      sendAlone: controls.filter((e) => Math.abs(top(e) - top(send)) < 8).length === 1,
    };
  })()`);

// The transcript's least share of a small window's height in a chat, focused or not, idle or writing.
const LEAST_SHARE = { 800: 0.45, 720: 0.4 };

test('the transcript keeps most of a small window, typing or not, idle or writing, and Send shares its row', async () => {
  await resize(1600, 1000);
  await typeAndEnter(page, 'A first question');
  await waitFor(() => page.evaluate('!document.querySelector(".composer-btn.stop")'), { what: 'the reply to end' });
  const check = async (state) => {
    for (const [w, h] of [[800, 600], [720, 520]]) {
      await resize(w, h);
      await waitFor(async () => (await page.evaluate('innerHeight')) === h, { what: `the ${w}×${h} window` });
      // With the box focused the narrow layout hides the modes; without, every control shows.
      for (const focused of [true, false]) {
        await page.evaluate(`document.querySelector('.composer-box').${focused ? 'focus' : 'blur'}()`);
        const room = await roomOf();
        const where = `${state}${focused ? '' : ', the box unfocused,'} at ${w}×${h}`;
        if (state !== 'home') assert.ok(room.transcript >= LEAST_SHARE[w] * h, `${where}: the transcript has ${room.transcript} px of ${h}`);
        assert.equal(room.sendAlone, false, `${where}: Send sits alone on its row`);
      }
    }
  };
  await check('idle');
  await seam('workspace.goQuickHome();');
  await waitFor(() => page.evaluate('!!document.querySelector(".composer-stack.empty")'), { what: 'the quick home' });
  await check('home');
  await resize(1600, 1000);
  await typeAndEnter(page, 'Tell me a long story [fake:hold]');
  await waitFor(async () => (await heldStreams(openrouter)) === 1, { what: 'the reply streaming' });
  await waitFor(() => page.evaluate('!!document.querySelector(".composer-btn.stop")'), { what: 'the Stop button' });
  await check('streaming');
  await release(openrouter);
  await waitFor(() => page.evaluate('!document.querySelector(".composer-btn.stop")'), { what: 'the reply to end' });
});

test('above 720 px a press beside the Control Center reaches the transcript', async () => {
  await resize(1600, 1000);
  await typeAndEnter(page, 'A question beside the panel');
  await waitFor(() => page.evaluate('!!document.querySelector(".transcript") && !document.querySelector(".composer-btn.stop")'), { what: 'the reply to end' });
  await seam(`workspace.setSidePanel('control');`);
  await waitFor(() => page.evaluate('!!document.querySelector(".side-panel")'), { what: 'the Control Center' });
  for (const [w, h] of [[800, 600], [1000, 700]]) {
    await resize(w, h);
    await waitFor(async () => (await page.evaluate('innerWidth')) === w, { what: `the ${w}×${h} window` });
    const hit = await page.evaluate(`(() => {
      const panel = document.querySelector('.side-panel').getBoundingClientRect();
      const chat = document.querySelector('.transcript').getBoundingClientRect();
      const at = document.elementFromPoint(panel.left - 10, (chat.top + chat.bottom) / 2);
      return !!at?.closest('.transcript');
    })()`);
    assert.ok(hit, `${w}×${h}: a press beside the panel does not reach the transcript`);
  }
  await seam(`workspace.setSidePanel(null);`);
});


test("with an agent's settings open the Agent Room keeps its message box in the window and scrolls what does not fit", async () => {
  await resize(1600, 1000);
  await seam(`workspace.switchMainView('room');`);
  const newAgent = withText('.sidebar button', '＋ New agent');
  await waitFor(() => page.evaluate(`!!${newAgent}`), { what: 'the New agent button' });
  await page.press(newAgent, 'New agent');
  await waitFor(() => page.evaluate('!!document.querySelector(".room-settings")'), { what: "the agent's settings" });
  for (const [w, h] of [[800, 600], [720, 520]]) {
    await resize(w, h);
    await waitFor(async () => (await page.evaluate('innerHeight')) === h, { what: `the ${w}×${h} window` });
    const where = `${w}×${h}`;
    const [box, description, settings, talk] = await layoutOf(['.room-composer textarea', '.room-settings textarea', '.room-settings', '.room-empty']);
    assert.ok(box.bottom <= h + 0.5 && box.height >= 40, `${where}: the message box is at ${JSON.stringify(box)}`);
    assert.ok(description.height >= 30, `${where}: the description is ${description.height} px high`);
    // What the page cannot show scrolls inside it, the talk keeping a few lines; the last of the settings comes into view above the box.
    assert.ok(talk.height >= 60, `${where}: the talk has ${talk.height} px`);
    assert.ok(settings.scrolls || talk.scrolls, `${where}: nothing scrolls`);
    await page.evaluate(`${withText('.room-settings button', '🗑 Remove')}.scrollIntoView({ block: 'nearest' })`);
    const [remove] = await layoutOf(['.room-settings button:last-child']);
    assert.ok(remove.top >= 0 && remove.bottom <= box.top, `${where}: Remove is at ${JSON.stringify(remove)}`);
    assert.equal(await page.evaluate('document.scrollingElement.scrollTop + document.querySelector(".main").scrollTop'), 0, `${where}: the page scrolled`);
  }
  await seam(`workspace.switchMainView('dual');`);
});

test("the Control Center's body has room at 800×600 and scrolls inside the window", async () => {
  // A chat with a reply, whose composer shows its status rows under the panel.
  const id = await seam('return workspace.state.conversations.find((c) => c.quick && c.messages.length)?.id;');
  await seam(`workspace.openChat(${JSON.stringify(id)});`);
  await waitFor(() => page.evaluate('!!document.querySelector(".transcript .cache-row, .cache-row")'), { what: "the chat's cache line" });
  await resize(800, 600);
  await waitFor(async () => (await page.evaluate('innerHeight')) === 600, { what: 'the 800×600 window' });
  await page.evaluate('document.activeElement?.blur()');
  await seam(`workspace.setSidePanel('control');`);
  await waitFor(() => page.evaluate('!!document.querySelector(".side-panel-body .control-center")'), { what: 'the Control Center' });
  const [body] = await layoutOf(['.side-panel-body']);
  assert.ok(body.height >= 220 && body.bottom <= 600, `the body is at ${JSON.stringify(body)}`);
  assert.ok(body.scrolls, 'the body does not scroll');
  // Its end scrolls into the body, not past the window.
  await page.evaluate(`(() => { const b = document.querySelector('.side-panel-body'); b.scrollTop = b.scrollHeight; })()`);
  const [closing] = await layoutOf(['.side-panel-body .cc-closing']);
  assert.ok(closing.top >= body.top && closing.bottom <= body.bottom + 0.5, `the panel's last line is at ${JSON.stringify(closing)}`);
  await seam('workspace.setSidePanel(null);');
});
