// A browser-mode page signed in to the local account service with the test
// seams on, and a way to run code against the page's own store.

export const PASSWORD = 'password1';

/** Fills and sends the sign-in form of a page that shows it. */
export async function signIn(page, email, password = PASSWORD) {
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Password').fill(password);
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
}

/** A new page (in `context`, or a new one) signed in as `email`, once the main frame has loaded its chats. */
export async function signedInPage(browser, site, email, { context, clock, contextOptions } = {}) {
  context ??= await browser.newContext(contextOptions);
  await context.addInitScript(() => localStorage.setItem('lq-test:seams', '1'));
  const page = await context.newPage();
  if (clock) await page.clock.install({ time: clock });
  await page.goto(`${site.url}/`);
  await signIn(page, email);
  await page.getByText('Daily Quick Chats').waitFor({ timeout: 20_000 });
  await page.waitForFunction(() => window.__lqTest?.workspace.state.appLoaded);
  return { context, page };
}

/** Runs `body` in the page with the main window's store as `workspace` and the synchronisation as `sync`. */
export const seam = (page, body, arg) =>
  page.evaluate(
    ([source, value]) => new Function('workspace', 'sync', 'arg', `return (async () => { ${source} })()`)(window.__lqTest.workspace, window.__lqTest.sync, value),
    [body, arg],
  );
