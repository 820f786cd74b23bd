// Every screen a user reaches in the main window, at 1600×1000, 800×600 and
// 720×520: each control shown and enabled can be scrolled into view and
// pressed (wholly inside the window, on top at its centre), and no control's
// name is cut short or split inside a word. Each screen lists all its faults
// at once. With LQ_SCREENSHOTS=<folder> each screen at each size is also saved
// there as <screen>-<w>x<h>.png, for a look at what no rule sees.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from '../harness/display.mjs';
import { startChatShell, heldStreams, release, typeAndEnter, NO_TITLES, SAVE_KEY } from '../harness/chat-shell.mjs';
import { startingWith, withText } from '../harness/desktop.mjs';
import { auditControls, settled } from '../harness/screen-audit.mjs';
import { modelTestWithReplies, openToolsGroup } from '../harness/tools-group.mjs';

const SIZES = [[1600, 1000], [800, 600], [720, 520]];
const SHOTS = process.env.LQ_SCREENSHOTS;

let shell, page, seam, openrouter;

before(async () => {
  if (SHOTS) mkdirSync(SHOTS, { recursive: true });
  shell = await startChatShell('every-screen', { setup: `${SAVE_KEY} ${NO_TITLES}`, display: { windowManager: false, size: '1600x1000x24' } });
  ({ page, seam, openrouter } = shell);
});

after(() => shell?.stop());

const resize = async (width, height) => {
  await page.client.Emulation.setDeviceMetricsOverride({ width, height, deviceScaleFactor: 1, mobile: false });
  await waitFor(() => page.evaluate(`innerWidth === ${width} && innerHeight === ${height}`), { what: `the ${width}×${height} window` });
};

/**
 * Findings the walk lets pass, a look by design or a fault a fix elsewhere is
 * still to mend: each names the screens and sizes (a pattern on `<screen> <w>x<h>`),
 * the element (a pattern on its name) and the finding (a pattern on the problem),
 * and says why it passes.
 */
const WAITING = [
  {
    // By design a chat title in the sidebar keeps to one line: a long one is cut and fades out over its
    // last 14 px (frame.css .chat-title), and the whole title shows in the row's tooltip.
    name: 'sidebar chat titles faded at their end',
    where: /^(chat|chat-streaming|chats-drawer) /,
    element: /^<div\.chat-row> /,
    problem: /text is cut off/,
  },
];

// At 720 px and less the sidebar is a drawer the menu button opens: closed, its controls are off screen on purpose.
const CLOSED_DRAWER = '.app:not(.sidebar-open) .sidebar *';

/** Saves the screenshot, checks every control and answers the faults, each as one line. */
async function look(name, w, h, { scope } = {}) {
  if (SHOTS) {
    await settled(page);
    writeFileSync(join(SHOTS, `${name}-${w}x${h}.png`), await page.screenshot());
  }
  const { controls, faults } = await auditControls(page, { scope, skip: w <= 720 ? CLOSED_DRAWER : undefined });
  const where = `${name} ${w}x${h}`;
  if (!controls) return [`${where}: no control to check`];
  return faults
    .filter((f) => !WAITING.some((x) => x.where.test(where) && x.element.test(f.element) && x.problem.test(f.problem)))
    .map((f) => `${where}: ${f.element} ${f.problem}`);
}

/** Opens the screen at the largest size, goes through every size, then closes it; fails with every fault found. */
async function visit({ name, open, close, scope, sizes = SIZES }) {
  await resize(...sizes[0]);
  await open();
  const faults = [];
  try {
    for (const [w, h] of sizes) {
      await resize(w, h);
      faults.push(...(await look(name, w, h, { scope })));
    }
  } finally {
    await resize(...SIZES[0]);
    await close?.();
  }
  if (faults.length) assert.fail(`${name}:\n${faults.join('\n')}`);
}

const escape = async () => {
  for (const type of ['keyDown', 'keyUp']) await page.client.Input.dispatchKeyEvent({ type, key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27, nativeVirtualKeyCode: 27 });
};
const shows = (selector, what = selector) => waitFor(() => page.evaluate(`!!document.querySelector(${JSON.stringify(selector)})`), { what });
const gone = (selector, what = selector) => waitFor(() => page.evaluate(`!document.querySelector(${JSON.stringify(selector)})`), { what });
const replyEnded = () => gone('.composer-btn.stop', 'the reply to end');

let chatId;

test('the quick home and a chat with replies, idle and while a reply streams', async (t) => {
  await t.test('quick home', () => visit({
    name: 'quick-home',
    open: async () => {
      await seam('workspace.goQuickHome();');
      await shows('.main.quick-welcome .composer-box', 'the quick home');
    },
  }));
  await resize(...SIZES[0]);
  await typeAndEnter(page, 'Explain caching in two paragraphs');
  await replyEnded();
  await typeAndEnter(page, 'And a list of three examples');
  await replyEnded();
  chatId = await seam('return workspace.state.activeChatId;');
  await t.test('chat', () => visit({ name: 'chat', open: () => shows('.transcript', 'the chat') }));
  await t.test('chat while a reply streams', () => visit({
    name: 'chat-streaming',
    open: async () => {
      await typeAndEnter(page, 'Tell me a long story [fake:hold]');
      await waitFor(async () => (await heldStreams(openrouter)) === 1, { what: 'the reply streaming' });
      await shows('.composer-btn.stop', 'the Stop button');
    },
    close: async () => {
      await release(openrouter);
      await replyEnded();
    },
  }));
});

const openChat = async () => {
  await seam(`workspace.openChat(${JSON.stringify(chatId)});`);
  await shows('.transcript', 'the chat');
};

test('Settings on each of its tabs', async (t) => {
  const tabs = await (async () => {
    await seam('workspace.setSettingsOpen(true);');
    await shows('.settings-nav button', 'the Settings categories');
    const names = await page.evaluate(`[...document.querySelectorAll('.settings-nav button')].map((b) => b.textContent.trim())`);
    await seam('workspace.setSettingsOpen(false);');
    return names;
  })();
  assert.ok(tabs.length >= 5, `the Settings categories: ${tabs}`);
  for (const tab of tabs) {
    await t.test(tab, () => visit({
      name: `settings-${tab.toLowerCase().replace(/[^a-z]+/g, '-')}`,
      scope: '.settings-dialog',
      open: async () => {
        await seam('workspace.setSettingsOpen(true);');
        await page.press(withText('.settings-nav button', tab), `the ${tab} category`);
        await waitFor(() => page.evaluate(`document.querySelector('.settings-nav [aria-current=true]')?.textContent.trim() === ${JSON.stringify(tab)}`), { what: `the ${tab} category` });
      },
      close: async () => {
        await seam('workspace.setSettingsOpen(false);');
        await gone('.settings-dialog', 'Settings to close');
      },
    }));
  }
});

const slug = (text) => text.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '');

test('each side panel beside a chat', async (t) => {
  await openChat();
  const count = await page.evaluate(`document.querySelectorAll('.panel-btn').length`);
  // Each button's panel, by the title it opens with.
  const titles = [];
  for (let i = 0; i < count; i++) {
    await page.evaluate(`document.querySelectorAll('.panel-btn')[${i}].click()`);
    await shows('.side-panel-head h2', `panel ${i}`);
    titles.push(await page.evaluate(`document.querySelector('.side-panel-head h2').textContent.trim()`));
    await seam('workspace.setSidePanel(null);');
  }
  for (const name of ['Artifacts', 'Control Center', 'Swarm', 'Files']) assert.ok(titles.includes(name), `the ${name} panel among ${titles}`);
  for (const [i, title] of titles.entries()) {
    await t.test(title, () => visit({
      name: `panel-${slug(title)}`,
      scope: '.side-panel',
      open: async () => {
        await page.press(`document.querySelectorAll('.panel-btn')[${i}]`, `the ${title} button`);
        await shows('.side-panel-body', title);
      },
      close: async () => {
        await seam('workspace.setSidePanel(null);');
        await gone('.side-panel', 'the panel to close');
      },
    }));
  }
});

test('what the side panels open: a new artifact, the image studio', async (t) => {
  await openChat();
  const panel = async (title) => {
    await seam(`workspace.setSidePanel(null);`);
    await page.press(`document.querySelector('.panel-btn[title^=${JSON.stringify(title)}]')`, `the ${title} button`);
    await shows('.side-panel-body', title);
  };
  await t.test('new artifact', () => visit({
    name: 'panel-artifacts-new',
    scope: '.side-panel',
    open: async () => {
      await panel('Artifacts');
      await page.press(withText('.side-panel button', '＋ New artifact'), 'New artifact');
      await shows('.artifacts-draft', 'the new artifact');
    },
    close: () => seam(`workspace.patchArtifactPanel({ draft: undefined }); workspace.setSidePanel(null);`),
  }));
  await t.test('image studio', () => visit({
    name: 'image-studio',
    scope: '.studio-card',
    open: async () => {
      await panel('Images');
      await page.press(withText('.side-panel button', '＋ New image'), 'New image');
      await shows('.studio-card', 'the image studio');
    },
    close: async () => {
      await escape();
      await gone('.studio-card', 'the studio to close');
      await seam('workspace.setSidePanel(null);');
    },
  }));
});

/** The views the sidebar opens: its own tabs and the Tools group's. */
async function sidebarViews() {
  await openToolsGroup(page);
  return page.evaluate(`[...document.querySelectorAll('.sidebar .tabs button.tab')]
    .filter((b) => !b.matches('.tools-toggle') && !/^(Quick chat|DuveZoviz)$/.test(b.textContent.trim()))
    .map((b) => b.textContent.trim())`);
}

const openView = async (tab) => {
  await openToolsGroup(page);
  await page.press(withText('.sidebar .tabs button.tab', tab), `the ${tab} tab`);
  await waitFor(() => page.evaluate(`!!document.querySelector('.sidebar .tabs button.tab.active')?.textContent.includes(${JSON.stringify(tab)})`), { what: `the ${tab} view` });
};
const leaveView = () => seam('workspace.leaveToolView(); workspace.setSidebarOpen(false);');

test('each view the sidebar and its Tools group open', async (t) => {
  const views = await sidebarViews();
  for (const name of ['Model Tester', 'Image Crafter', 'Denoise', 'Knowledge', 'Artifacts', 'Agent Room', 'Tech Support', 'Quarn Code']) {
    assert.ok(views.includes(name), `the ${name} tab among ${views}`);
  }
  for (const tab of views) {
    await t.test(tab, () => visit({ name: `view-${slug(tab)}`, open: () => openView(tab), close: leaveView }));
  }
});

test('the workspaces: the DuveZoviz view and a new workspace’s name', async (t) => {
  await t.test('DuveZoviz', () => visit({
    name: 'duvezoviz',
    open: async () => {
      await page.press(startingWith('.sidebar .tabs button.tab', 'DuveZoviz'), 'the DuveZoviz tab');
      await shows('.new-workspace-btn', 'the workspaces list');
    },
  }));
  await t.test('new workspace', () => visit({
    name: 'duvezoviz-new-workspace',
    open: async () => {
      await page.press(`document.querySelector('.new-workspace-btn')`, 'New workspace');
      await shows('.new-workspace input', 'the workspace name field');
    },
    close: () => seam('workspace.set({ newWorkspaceName: null }); workspace.goQuickHome();'),
  }));
});

test('the tool views at work: a model test with replies, a character in the Image Crafter, a ticket, an agent, the engine settings', async (t) => {
  await t.test('Model Tester with replies', () => visit({
    name: 'view-model-tester-replies',
    open: async () => {
      await openView('Model Tester');
      await modelTestWithReplies(page);
    },
    close: leaveView,
  }));
  await t.test('Tech Support ticket', () => visit({
    name: 'view-tech-support-ticket',
    open: async () => {
      await openView('Tech Support');
      await page.press(withText('.main button', '＋ New ticket'), 'New ticket');
      await shows('.main .composer-box', 'the ticket');
    },
    close: leaveView,
  }));
  await t.test('Agent Room agent', () => visit({
    name: 'view-agent-room-agent',
    open: async () => {
      await openView('Agent Room');
      await page.press(withText('.sidebar button', '＋ New agent'), 'New agent');
      await waitFor(() => page.evaluate(`document.querySelectorAll('.sidebar .room-row').length > 1`), { what: 'the new agent' });
    },
    close: leaveView,
  }));
  await t.test('Agent Room agent with its talk', () => visit({
    name: 'view-agent-room-talk',
    open: async () => {
      await openView('Agent Room');
      await page.press(`document.querySelectorAll('.sidebar .room-row')[1]`, 'the agent');
      if (await page.evaluate(`!!document.querySelector('.room-settings')`)) await page.press(withText('.room-head button', 'Settings'), 'Settings');
      await gone('.room-settings', 'the agent settings to close');
      for (let i = 1; i <= 3; i++) {
        await page.press(`document.querySelector('.room-composer textarea')`, 'Room message');
        await page.client.Input.insertText({ text: `Explain caching, part ${i}` });
        for (const type of ['keyDown', 'keyUp']) await page.client.Input.dispatchKeyEvent({ type, key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13 });
        await waitFor(() => page.evaluate(`document.querySelectorAll('.room-msg:not(.mine)').length >= ${i} && !document.querySelector('.room-writing')`), { what: `the agent's reply ${i}` });
      }
    },
    close: leaveView,
  }));
  await t.test('Quarn Code engine settings', () => visit({
    name: 'view-quarn-code-engine',
    open: async () => {
      await openView('Quarn Code');
      await page.press(withText('.quarn-advanced summary', 'Engine'), 'Engine');
      await waitFor(() => page.evaluate(`document.querySelector('.quarn-advanced').open`), { what: 'the engine settings' });
    },
    close: leaveView,
  }));
  await t.test('Image Crafter character', () => visit({
    name: 'view-image-crafter-character',
    open: async () => {
      await openView('Image Crafter');
      await page.press(withText('.main button', '＋ New character'), 'New character');
      await shows('textarea[aria-label=Profile]', 'the character page');
    },
    close: leaveView,
  }));
});

const PILL = `document.querySelector('.account-pill')`;
const menuEntry = (name) => startingWith('.acct-menu [role=menuitem]', name);

/** The account pill's menu; on a narrow window the pill is in the drawer the menu button opens. */
async function openAccountMenu() {
  if (await page.evaluate('innerWidth <= 720')) await page.press(`document.querySelector('.topbar .menu-btn')`, 'the Chats button');
  await page.press(PILL, 'the account pill');
  await shows('.acct-menu', 'the account menu');
}

/** A screen opened anew at each size, for what places itself once, where it opens. */
async function eachSize(screen) {
  const faults = [];
  for (const [w, h] of SIZES) {
    await resize(w, h);
    await screen.open();
    try {
      faults.push(...(await look(screen.name, w, h, { scope: screen.scope })));
    } finally {
      await screen.close();
      await seam('workspace.setSidebarOpen(false);');
    }
  }
  await resize(...SIZES[0]);
  if (faults.length) assert.fail(`${screen.name}:\n${faults.join('\n')}`);
}

test('the chats drawer of a narrow window', () => visit({
  name: 'chats-drawer',
  sizes: [[720, 520]],
  scope: '.sidebar',
  open: async () => {
    await openChat();
    await resize(720, 520);
    await page.press(`document.querySelector('.topbar .menu-btn')`, 'the Chats button');
    await waitFor(() => page.evaluate(`!!document.querySelector('.app.sidebar-open')`), { what: 'the drawer' });
  },
  close: () => seam('workspace.setSidebarOpen(false);'),
}));

test('the account menu and its dialogs, the shortcuts popover, the model picker', async (t) => {
  await openChat();
  await t.test('account menu', () => eachSize({ name: 'account-menu', scope: '.acct-menu', open: openAccountMenu, close: async () => {
    await escape();
    await gone('.acct-menu', 'the menu to close');
  } }));
  await t.test('Usage', () => eachSize({
    name: 'usage',
    scope: '.kup-dialog',
    open: async () => {
      await openAccountMenu();
      await page.press(menuEntry('Usage'), 'Usage');
      await shows('.kup-dialog', 'the Usage dialog');
    },
    close: async () => {
      await escape();
      await gone('.kup-dialog', 'the Usage dialog to close');
    },
  }));
  await t.test('Switch profile', () => eachSize({
    name: 'switch-profile',
    scope: '.profile-page',
    open: async () => {
      await openAccountMenu();
      await page.press(menuEntry('Switch profile…'), 'Switch profile…');
      await shows('.profile-page', 'the profile chooser');
    },
    close: async () => {
      await page.press(`document.querySelector('.profile-close')`, 'Close profile chooser');
      await gone('.profile-page', 'the profile chooser to close');
    },
  }));
  await t.test('Sign out question', () => eachSize({
    name: 'sign-out-question',
    scope: '.leave-question',
    open: async () => {
      await openAccountMenu();
      await page.press(menuEntry('Sign out'), 'Sign out');
      await shows('.leave-question', 'the sign-out question');
    },
    close: async () => {
      await page.press(withText('.leave-question button', 'Don’t sign out'), 'Don’t sign out');
      await gone('.leave-question', 'the question to close');
    },
  }));
  await t.test('shortcuts popover', () => eachSize({
    name: 'shortcuts-popover',
    scope: '.shortcuts-popover',
    open: async () => {
      await page.press(`document.querySelector('.dictation-shortcut')`, 'the Shortcut button');
      await shows('.shortcuts-popover', 'the shortcuts popover');
    },
    close: async () => {
      await page.press(`document.querySelector('.dictation-shortcut')`, 'the Shortcut button');
      await gone('.shortcuts-popover', 'the popover to close');
    },
  }));
  await t.test('model picker', () => eachSize({
    name: 'model-picker',
    scope: '.mp-panel',
    open: async () => {
      await page.press(`document.querySelector('.topbar .mp-root button')`, 'the model picker');
      await shows('.mp-search', 'the model list');
    },
    close: async () => {
      await escape();
      await gone('.mp-search', 'the model list to close');
    },
  }));
});

test('the sign-in and sign-up pages', async (t) => {
  await openAccountMenu();
  await page.press(menuEntry('Sign out'), 'Sign out');
  // Signing out shows the sign-in page at once, then loads the page anew once the local data is cleared.
  await page.evaluate('window.__beforeSignOut = true');
  await page.press(startingWith('.leave-question button', 'Sign out'), 'the Sign out answer');
  await waitFor(() => page.evaluate(`!window.__beforeSignOut && document.readyState === 'complete' && (document.body?.innerText ?? '').includes('Remember me on this device')`).catch(() => false), { what: 'the sign-in page, loaded anew', timeout: 30000 });
  await t.test('sign-in', () => visit({ name: 'sign-in', open: () => shows('.auth-card', 'the sign-in form') }));
  await t.test('sign-up', () => visit({
    name: 'sign-up',
    open: async () => {
      await page.press(withText('.auth-link', 'Create an account'), 'Create an account');
      await waitFor(async () => (await page.evaluate(`document.querySelector('.auth-submit')?.textContent.trim()`)) === 'Create account', { what: 'the sign-up form' });
    },
  }));
});
