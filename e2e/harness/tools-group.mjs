// The sidebar folds the tool views into its Tools group: a test that opens a
// tool from the sidebar expands the group first. `page` is the shell's page
// driver or a browser page; both evaluate an expression in the document.
import { waitFor } from './display.mjs';

const TOGGLE = `document.querySelector('.sidebar .tools-toggle')`;

/** Expands the sidebar's Tools group unless it is open already. */
export async function openToolsGroup(page) {
  await waitFor(() => page.evaluate(`!!${TOGGLE}`), { what: 'the Tools group', timeout: 30000 });
  await page.evaluate(`${TOGGLE}.getAttribute('aria-expanded') === 'true' || ${TOGGLE}.click()`);
  await waitFor(() => page.evaluate(`${TOGGLE}.getAttribute('aria-expanded') === 'true'`), { what: 'the Tools group to open' });
}
