// The main window in the real shell: the sign-in page's Terms and Privacy
// open their pages in place and lead back; sign-up lands on the quick home,
// and a link to another site goes to the system's opener while the window stays.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, waitFor } from '../harness/display.mjs';
import { appEnv, freshHome, launch, withText } from '../harness/desktop.mjs';
import { fillCredentials } from '../harness/chat-shell.mjs';
import { fakeOpener } from '../harness/fake-opener.mjs';
import { startService } from '../../tools/fakes/account-service/harness.mjs';

let display;
let service;
before(async () => {
  display = await startDisplay({ windowManager: true });
  service = await startService({ args: ['--auto-confirm'] });
});
after(async () => {
  await service?.stop();
  await display?.stop();
});

const text = (page) => page.evaluate('document.body.textContent');

const clickButton = (page, label) => page.click(withText('button', label), `the ${label} button`);

test('on the sign-in page Terms and Privacy open their pages, and each page leads back', async () => {
  const app = await launch(appEnv(display, freshHome(), { LUMARO_ACCOUNT_SERVICE_URL: service.url, LUMARO_ACCOUNT_SERVICE_KEY: service.anonKey }));
  try {
    const page = app.main;
    // A page that is being replaced answers nothing: that reads as no text yet.
    const shows = (words, what) => waitFor(async () => (await text(page).catch(() => '')).includes(words), { what, timeout: 30000 });
    await shows('Remember me on this device', 'the sign-in page');
    for (const [link, section] of [['Terms', 'Bring your own key'], ['Privacy', 'Your API keys']]) {
      await page.press(withText('.auth-legal a', link), `the ${link} link`);
      await shows(section, `the ${link} page`);
      await page.press(withText('a', '← Back to Lumaro Quarn'), 'the way back');
      await shows('Remember me on this device', 'the sign-in page again');
    }
  } finally {
    await app.stop();
  }
});

test('sign-up in the shell lands on the quick home; a link to another site opens outside and the window stays', async () => {
  const dirs = freshHome();
  const opener = fakeOpener();
  const app = await launch(appEnv(display, dirs, {
    LUMARO_ACCOUNT_SERVICE_URL: service.url, LUMARO_ACCOUNT_SERVICE_KEY: service.anonKey, PATH: `${opener.bin}:${process.env.PATH}`, BROWSER: '',
  }));
  try {
    const page = app.main;
    await waitFor(async () => (await text(page)).includes('Create an account'), { what: 'the sign-in page', timeout: 30000 });
    await clickButton(page, 'Create an account');
    await waitFor(async () => (await text(page)).includes('Create account'), { what: 'the sign-up form' });
    await fillCredentials(page, `shell-${Date.now()}@example.test`);
    await page.click(`document.querySelector('button[type=submit]')`, 'Create account');
    await waitFor(async () => (await text(page)).includes('What can I help with?'), { what: 'the quick home', timeout: 30000 });
    const shown = await text(page);
    for (const line of ['Ask a quick question. Pick it up later if you need to.', 'Daily Quick Chats', 'Your questions will appear here.']) {
      assert.ok(shown.includes(line), line);
    }
    assert.ok(!shown.includes('Desktop app') && !shown.includes('not built yet'));

    const before = await page.evaluate('location.href');
    await page.evaluate(`(() => {
      const a = document.createElement('a');
      a.href = 'https://example.com/outside?x=1';
      a.textContent = 'outside';
      document.querySelector('.transcript').appendChild(a);
      a.click();
      const inPage = document.createElement('a');
      inPage.href = '#section';
      document.querySelector('.transcript').appendChild(inPage);
      inPage.click();
    })()`);
    await waitFor(() => opener.opened().length > 0, { what: 'the opener called' });
    assert.deepEqual(opener.opened(), ['https://example.com/outside?x=1']);
    assert.equal(await page.evaluate('location.href'), `${before}#section`);
    assert.ok((await text(page)).includes('Daily Quick Chats'));
  } finally {
    await app.stop();
  }
});
