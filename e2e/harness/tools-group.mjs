// The sidebar folds the tool views into its Tools group: a test that opens a
// tool from the sidebar expands the group first. `page` is the shell's page
// driver or a browser page; both evaluate an expression in the document.
import { startingWith, withText } from './desktop.mjs';
import { waitFor } from './display.mjs';

const TOGGLE = `document.querySelector('.sidebar .tools-toggle')`;

/** Expands the sidebar's Tools group unless it is open already. */
export async function openToolsGroup(page) {
  await waitFor(() => page.evaluate(`!!${TOGGLE}`), { what: 'the Tools group', timeout: 30000 });
  await page.evaluate(`${TOGGLE}.getAttribute('aria-expanded') === 'true' || ${TOGGLE}.click()`);
  await waitFor(() => page.evaluate(`${TOGGLE}.getAttribute('aria-expanded') === 'true'`), { what: 'the Tools group to open' });
}

/** The shell's page: opens the tool `name` from the Tools group with a real press. */
export async function openTool(page, name) {
  await openToolsGroup(page);
  await page.press(withText('.sidebar button', name), name);
}

/** The shell's page: a new model test in the open Model Tester, sent once, with the fake's replies in. */
export async function modelTestWithReplies(page) {
  await page.press(startingWith('.main button', '⚔ New model test'), 'New model test');
  await page.fill(`document.querySelector('.tester-composer textarea')`, 'Explain caching in one paragraph');
  await page.press(startingWith('.tester-composer button', 'Send to'), 'Send');
  await waitFor(() => page.evaluate(`[...document.querySelectorAll('.tester-card')].some((c) => c.textContent.includes('Hello from the fake'))`), { what: 'the replies' });
}
