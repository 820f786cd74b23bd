// The main window of the real shell for the chat tests: the local account
// service, the fake OpenRouter, a new user signed in with the test seams on,
// and the few ways those tests drive the page.
import { startDisplay, waitFor } from './display.mjs';
import { appEnv, freshHome, launch, stoppedOnFailure, storedChat } from './desktop.mjs';
import { startService } from '../../tools/fakes/account-service/harness.mjs';
import { startFake } from '../../tools/fakes/providers/test-helpers.mjs';

export const PASSWORD = 'password1';
export const BUSY = 'This chat is still writing a reply — wait for it, or turn ZaruRoru on to send in parallel.';
export const SAVE_KEY = `await workspace.setSetting('openrouterApiKey', 'sk-or-e2e-key');`;
// Automatic titles would send requests of their own to the fake.
export const NO_TITLES = `await workspace.setSetting('autoChatTitles', false);`;

/** Runs `body` in the page with the main window's store as `workspace`. */
export const seamOf = (page) => (body) => page.evaluate(`(async () => { const { workspace } = window.__lqTest; ${body} })()`);

/** Turns the test seams on; they take effect with the reload. */
export async function turnOnSeams(page) {
  await page.evaluate(`localStorage.setItem('lq-test:seams', '1'); location.reload()`);
  await waitFor(() => page.evaluate('document.readyState === "complete" && !!window.__lqTest'), { what: 'the test seam', timeout: 30000 });
}

/** Fills the e-mail and password fields once the form shows them, the way typing does (React reads input events). */
export const fillCredentials = (page, email, password = PASSWORD) =>
  waitFor(() => page.evaluate(`(() => {
    const field = (label) => [...document.querySelectorAll('label')].find((l) => l.firstChild?.textContent.trim() === label)?.querySelector('input');
    const [mail, secret] = [field('Email'), field('Password')];
    if (!mail || !secret) return false;
    const set = (input, value) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    set(mail, ${JSON.stringify(email)});
    set(secret, ${JSON.stringify(password)});
    return true;
  })()`), { what: 'the e-mail and password fields' });

/** Fills and sends the sign-in form once the page shows it. */
export async function fillSignIn(page, email) {
  await waitFor(async () => (await page.evaluate("document.body?.innerText ?? ''")).includes('Remember me on this device'), { what: 'the sign-in page', timeout: 30000 });
  await fillCredentials(page, email);
  await page.click(`document.querySelector('button[type=submit]')`, 'the sign-in button');
}

/** Signs in and waits for the frame with its chats loaded and the composer on screen. */
export async function signIn(page, email) {
  await fillSignIn(page, email);
  await waitFor(() => page.evaluate('!!window.__lqTest?.workspace.state.appLoaded && !!document.querySelector(".composer-box")'),
    { what: 'the signed-in frame', timeout: 30000, shows: () => pageState(page) });
}

/** What the page shows, for a wait's failure: its text's start and how far its start-up went. */
const pageState = (page) => page.evaluate(`JSON.stringify({
  text: (document.body?.innerText ?? '').slice(0, 300),
  seam: !!window.__lqTest, loaded: !!window.__lqTest?.workspace.state.appLoaded, composer: !!document.querySelector('.composer-box'),
})`);

/**
 * Launches the shell on `env` and brings it to the signed-in frame with the test
 * seam on, whatever the start shows first (the sign-in page, a page without the seam).
 */
export async function launchSignedIn(env, email) {
  const app = await launch(env);
  return stoppedOnFailure(app, () => bringSignedIn(app, email));
}

async function bringSignedIn(app, email) {
  const page = app.main;
  const state = () => page.evaluate(`(() => {
    if (window.__lqTest?.workspace.state.appLoaded && document.querySelector('.composer-box')) return 'ready';
    if (document.body.innerText.includes('Remember me on this device')) return 'sign-in';
    return document.readyState === 'complete' && localStorage.getItem('lq-test:seams') !== '1' ? 'no-seam' : undefined;
  })()`);
  for (;;) {
    const now = await waitFor(state, { what: 'the main window', timeout: 30000 });
    if (now === 'ready') return app;
    if (now === 'no-seam') await page.evaluate(`localStorage.setItem('lq-test:seams', '1'); location.reload()`);
    else {
      await fillSignIn(page, email);
      await waitFor(async () => (await state()) !== 'sign-in', { what: 'the sign-in to go through', timeout: 30000 });
    }
    await waitFor(() => page.evaluate('document.readyState === "complete"'), { what: 'the page' });
  }
}

/** Types into the message box as a user does and presses Enter. */
export async function typeAndEnter(page, text) {
  await page.evaluate('document.querySelector(".composer-box").focus()');
  await page.client.Input.insertText({ text });
  for (const type of ['keyDown', 'keyUp']) {
    await page.client.Input.dispatchKeyEvent({ type, key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13 });
  }
}

/** A new quick chat from the quick home: the composer's first send creates it. */
export async function sendInNewChat(page, text) {
  const seam = seamOf(page);
  await seam('workspace.goQuickHome();');
  await waitFor(() => page.evaluate('document.querySelector(".composer-box")?.value === ""'), { what: 'an empty composer' });
  await typeAndEnter(page, text);
  return waitFor(() => seam('return workspace.state.activeChatId;'), { what: 'the new chat' });
}

/** A background description of sent images (made for the history), as opposed to a chat's own request. */
export const isImageDescription = (r) => {
  const last = r.body?.messages?.at(-1)?.content;
  const text = Array.isArray(last) ? last[0]?.text ?? '' : '';
  return /^(Describe (the|each of the \d+) attached images?|For (the attached screenshot|each of the \d+ attached screenshots))/.test(text);
};

/** The chat requests the fake received, without the background image descriptions. */
export const chatPostsOf = async (fake) =>
  (await fake.log('/api/v1/chat/completions')).filter((r) => r.method === 'POST' && !isImageDescription(r));

/** How many streams the fake's `hold` is pausing, and letting them go on. */
export const heldStreams = async (fake) => (await (await fetch(`${fake.base}/__held`)).json()).held;
export const release = (fake) => fetch(`${fake.base}/__release`, { method: 'POST' });

/** Turns the seams on and signs a new user of `service` in: its e-mail and the page's seam. */
export async function signInNewUser(page, service, name) {
  await turnOnSeams(page);
  const email = `${name}-${Date.now()}@example.test`;
  await service.createUser(email, PASSWORD);
  await signIn(page, email);
  return { email, seam: seamOf(page) };
}

/**
 * The display, the account service and (unless `provider` is false) the fake
 * OpenRouter (and with `venice` the fake Venice); the shell launched on a fresh
 * home (`prepare(dirs)` runs before the launch), signed in as a new user, then
 * `setup` run through the seam; `display` takes the options of `startDisplay`
 * (two screens, for instance); `env` adds to the shell's environment. `storedChat(id)`
 * reads a chat's file in its data folder.
 */
export async function startChatShell(name, { provider = true, venice = false, prepare, setup = SAVE_KEY, display: displayOptions = { windowManager: false }, env = {} } = {}) {
  const started = await Promise.allSettled([
    startDisplay(displayOptions),
    startService({ args: ['--auto-confirm'] }),
    provider ? startFake('openrouter') : undefined,
    venice ? startFake('venice') : undefined,
  ]);
  const [display, service, openrouter, veniceFake] = started.map((s) => s.value);
  // The shell goes first, the display last.
  const parts = {
    app: undefined,
    async stop() {
      for (const part of [parts.app, openrouter, veniceFake, service, display]) await part?.stop();
    },
  };
  return stoppedOnFailure(parts, async () => {
    const failed = started.find((s) => s.status === 'rejected');
    if (failed) throw failed.reason;
    const hosts = [openrouter && `openrouter=${openrouter.base}`, veniceFake && `venice=${veniceFake.base}`].filter(Boolean).join(',');
    const dirs = freshHome();
    prepare?.(dirs);
    const app = (parts.app = await launch(appEnv(display, dirs, {
      LUMARO_ACCOUNT_SERVICE_URL: service.url,
      LUMARO_ACCOUNT_SERVICE_KEY: service.anonKey,
      ...(hosts ? { LUMARO_PROVIDER_HOSTS: hosts } : {}),
      ...env,
    })));
    const page = app.main;
    const { email, seam } = await signInNewUser(page, service, name);
    if (setup) await seam(setup);
    return {
      display, service, openrouter, venice: veniceFake, app, page, dirs, seam, email,
      storedChat: (chatId) => storedChat(dirs, chatId),
      stop: parts.stop,
    };
  });
}
