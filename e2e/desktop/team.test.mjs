// Team runs in the real shell: a Turbo run killed mid-run (one writer done,
// two held by the fake) leaves no "Writing…" after the restart; the stored
// placeholder shows the unfinished sections as interrupted.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, waitFor } from '../harness/display.mjs';
import { appEnv, freshHome, storedChat } from '../harness/desktop.mjs';
import { startService } from '../../tools/fakes/account-service/harness.mjs';
import { startFake } from '../../tools/fakes/providers/test-helpers.mjs';
import { PASSWORD, launchSignedIn, startChatShell, seamOf, typeAndEnter, heldStreams, release, SAVE_KEY, NO_TITLES } from '../harness/chat-shell.mjs';

let display, service, openrouter;

before(async () => {
  [display, service, openrouter] = await Promise.all([startDisplay({ windowManager: false }), startService({ args: ['--auto-confirm'] }), startFake('openrouter')]);
});

after(async () => {
  await release(openrouter).catch(() => undefined);
  await openrouter?.stop();
  await service?.stop();
  await display?.stop();
});

/** Starts signed in with the seam on; a kill may have come before the web profile kept either. */
const storedReply = (dirs, chatId) => storedChat(dirs, chatId)?.messages.find((m) => m.turboRun);

test('a Turbo run killed mid-run shows its unfinished sections as interrupted after the restart', async () => {
  const dirs = freshHome();
  const env = appEnv(display, dirs, { LUMARO_ACCOUNT_SERVICE_URL: service.url, LUMARO_ACCOUNT_SERVICE_KEY: service.anonKey, LUMARO_PROVIDER_HOSTS: `openrouter=${openrouter.base}` });
  const email = `team-${Date.now()}@example.test`;
  await service.createUser(email, PASSWORD);
  await openrouter.configure({ rules: [{ user: 'portion 1 of 3', text: '## One\n\nThe first part.' }, { system: 'assigned portion', text: 'never sent', hold: true }] });

  let app = await launchSignedIn(env, email);
  const seam = seamOf(app.main);
  await seam(SAVE_KEY + NO_TITLES);
  await seam(`await workspace.setSetting('swarm', { mode: 'turbo', turbo: { model: 'z-ai/glm-5.3', host: 'StreamLake', workers: 3 } });`);
  await typeAndEnter(app.main, 'Write three parts');
  const chatId = await waitFor(() => seam('return workspace.state.activeChatId;'), { what: 'the new chat' });
  await waitFor(async () => (await heldStreams(openrouter)) === 2, { what: 'two held writers' });
  await waitFor(() => storedReply(dirs, chatId)?.content.includes('Writing…'), { what: 'the stored placeholder', timeout: 20000 });
  await waitFor(async () => (await app.main.evaluate('document.body.innerText')).includes('Turbo · writing 1/3…'), { what: 'the status line' });
  app.child.kill('SIGKILL');
  await app.exited;
  await release(openrouter);

  app = await launchSignedIn(env, email);
  try {
    await waitFor(() => !storedReply(dirs, chatId)?.content.includes('Writing…'), { what: 'the settled placeholder', timeout: 20000 });
    const reply = storedReply(dirs, chatId);
    assert.equal(reply.content, ['## One\n\nThe first part.', '### Section 2\n\nCould not finish: Interrupted', '### Section 3\n\nCould not finish: Interrupted'].join('\n\n---\n\n'));
    assert.equal(reply.turboRun.note, '1/3 sections finished · Low reasoning · No checker');
    await seamOf(app.main)(`workspace.openChat(${JSON.stringify(chatId)});`);
    await waitFor(async () => (await app.main.evaluate('document.body.innerText')).includes('Could not finish: Interrupted'), { what: 'the transcript' });
    assert.ok(!(await app.main.evaluate('document.body.innerText')).includes('Writing…'));
  } finally {
    await app.stop();
  }
});

test('the swarm menu shows Turbo 6 unavailable with its reason for a model at the default price', async () => {
  const shell = await startChatShell('team-menu');
  try {
    const { page, seam } = shell;
    await seam(`await workspace.setSetting('swarm', { mode: null, turbo: { model: 'z-ai/glm-5.3', host: 'StreamLake', workers: 3 } });`);
    await waitFor(() => page.evaluate('!!document.querySelector(".swarm-btn")'), { what: 'the swarm button' });
    await page.evaluate('document.querySelector(".swarm-btn").click()');
    await waitFor(() => page.evaluate('!!document.querySelector(".swarm-menu")'), { what: 'the menu' });
    const six = JSON.parse(await page.evaluate(`JSON.stringify((() => {
      const b = [...document.querySelectorAll('.swarm-menu button')].find((x) => x.textContent.trim() === 'Turbo 6');
      const note = [...document.querySelectorAll('.swarm-menu .swarm-note')].find((x) => x.textContent.startsWith('Turbo 6 is unavailable'));
      const menu = document.querySelector('.swarm-menu').getBoundingClientRect();
      const r = note && note.getBoundingClientRect();
      return { disabled: b.disabled, title: b.title, note: note && note.textContent, inside: !!r && r.left >= menu.left && r.right <= menu.right + 0.5 };
    })())`));
    assert.equal(six.disabled, true);
    assert.match(six.title, /^Turbo 6 is unavailable with this model: 6 writers reserve \$0\.\d{3} before they start, over the \$0\.10 budget\./);
    assert.equal(six.note, six.title);
    assert.ok(six.inside, 'the reason sits inside the menu');
  } finally {
    await shell.stop();
  }
});
