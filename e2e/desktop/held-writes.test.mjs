// In the real shell: a chat saved while the data folder is full, or mounted
// read-only, is reported as not saved, kept in the window, and lands on disk by
// itself once the folder takes writes again. Permissions do not stop root, so
// the shell runs in its own user and mount namespace with the data folder on a
// small tmpfs or a read-only bind mount; the test fills, frees and remounts it
// from outside through /proc/<pid>/root and nsenter.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, openSync, readFileSync, rmSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, waitFor } from '../harness/display.mjs';
import { appEnv, EXECUTABLE, freshHome, launch } from '../harness/desktop.mjs';
import { NO_TITLES, SAVE_KEY, sendInNewChat, signInNewUser, typeAndEnter } from '../harness/chat-shell.mjs';
import { startService } from '../../tools/fakes/account-service/harness.mjs';
import { startFake } from '../../tools/fakes/providers/test-helpers.mjs';

const NAMESPACES = ['--user', '--map-root-user', '--mount'];
/** Why the namespaced cases cannot run here, or undefined when they can. */
function namespacesMissing() {
  const tried = spawnSync('unshare', [...NAMESPACES, 'true'], { encoding: 'utf8' });
  if (tried.error || tried.status !== 0) return `unprivileged user and mount namespaces are unavailable (unshare: ${(tried.error?.message ?? tried.stderr).trim()})`;
  if (spawnSync('nsenter', ['--version']).status !== 0) return 'nsenter is not installed';
  return undefined;
}
const missing = namespacesMissing();

let display, service, openrouter;

before(async () => {
  if (missing) return;
  [display, service, openrouter] = await Promise.all([
    startDisplay({ windowManager: false }),
    startService({ args: ['--auto-confirm'] }),
    startFake('openrouter'),
  ]);
});

after(async () => {
  await openrouter?.stop();
  await service?.stop();
  await display?.stop();
});

/**
 * The shell in its own namespaces, its data folder mounted by `mount` (a shell
 * command on "$1", the folder), signed in as a new user with a key saved.
 */
async function startMounted(name, mount) {
  const dirs = freshHome();
  mkdirSync(dirs.data, { recursive: true });
  const script = `${mount} && exec "$2"`;
  const app = await launch(
    appEnv(display, dirs, {
      LUMARO_ACCOUNT_SERVICE_URL: service.url,
      LUMARO_ACCOUNT_SERVICE_KEY: service.anonKey,
      LUMARO_PROVIDER_HOSTS: `openrouter=${openrouter.base}`,
    }),
    { executable: 'unshare', args: [...NAMESPACES, 'sh', '-c', script, 'sh', dirs.data, EXECUTABLE] },
  );
  const page = app.main;
  const { seam } = await signInNewUser(page, service, name);
  await seam(`${SAVE_KEY} ${NO_TITLES}`);
  // The data folder as the shell sees it.
  const data = `/proc/${app.child.pid}/root${dirs.data}`;
  const nsenter = (command) => spawnSync('nsenter', ['-t', String(app.child.pid), '-U', '-m', '--preserve-credentials', ...command], { encoding: 'utf8' });
  const inNamespace = (...command) => {
    const run = nsenter(command);
    assert.equal(run.status, 0, `${command.join(' ')}: ${run.stderr}`);
  };
  // A remount to read-only is refused while a file on it is open for writing: the shell's own write of the moment.
  const remountReadOnly = () => waitFor(() => {
    const run = nsenter(['mount', '-o', 'remount,bind,ro', dirs.data]);
    if (run.status !== 0 && !run.stderr.includes('busy')) assert.fail(`remount: ${run.stderr}`);
    return run.status === 0;
  }, { what: 'the data folder made read-only', interval: 10 });
  const storedChat = (id) => {
    try {
      return JSON.parse(readFileSync(join(data, 'chats', `${id}.json`), 'utf8'));
    } catch {
      return undefined;
    }
  };
  return { app, page, seam, dirs, data, inNamespace, remountReadOnly, storedChat };
}

/** Writes into the file until the file system says it is full. */
function fill(path) {
  const fd = openSync(path, 'a');
  const block = Buffer.alloc(4096, 1);
  try {
    for (;;) writeSync(fd, block);
  } catch (e) {
    if (e.code !== 'ENOSPC') throw e;
  } finally {
    closeSync(fd);
  }
}

/**
 * Keeps the folder full until freed: the shell's own writes replace files and
 * give space back. Returns what stops the filling.
 */
function keepFull(path) {
  fill(path);
  const timer = setInterval(() => {
    try {
      fill(path);
    } catch {
      // The shell is gone (its folder with it): the case's own checks say why.
    }
  }, 20);
  return () => clearInterval(timer);
}

const saveText = (page) => page.evaluate('document.querySelector(".quick-heading .quick-save")?.textContent ?? null');
const bodyText = (page) => page.evaluate('document.body.innerText');

const cases = [
  {
    what: 'a full data folder',
    mount: 'mount -t tmpfs -o size=512k,mode=0700 lq-full "$1"',
    failure: /No space left on device|space/i,
    block: (s) => (s.stopFilling = keepFull(join(s.data, 'filler'))),
    free: (s) => {
      s.stopFilling();
      rmSync(join(s.data, 'filler'));
    },
  },
  {
    what: 'a read-only data folder',
    mount: 'mount --bind "$1" "$1"',
    failure: /Read-only file system|read-only/i,
    block: (s) => s.remountReadOnly(),
    free: (s) => s.inNamespace('mount', '-o', 'remount,bind,rw', s.dirs.data),
  },
];

for (const c of cases) {
  test(`a chat saved to ${c.what} is reported, kept and lands once the folder takes it`, { skip: missing }, async () => {
    const s = await startMounted(c.what.split(' ').at(-2), c.mount);
    try {
      const id = await sendInNewChat(s.page, 'Where is Oslo?');
      await waitFor(() => s.storedChat(id)?.messages?.some((m) => m.role === 'assistant' && m.content), { what: 'the first reply on disk', timeout: 60000 });
      await waitFor(async () => (await saveText(s.page))?.startsWith('Saved on this device'), { what: 'the saved state', timeout: 60000 });

      await c.block(s);
      await typeAndEnter(s.page, 'And Bergen?');
      await waitFor(async () => (await saveText(s.page)) === 'Not saved — retry', { what: 'the failed save in the heading', timeout: 60000 });
      // The report names every write held, oldest first: the chat need not lead it.
      const report = await waitFor(async () => (await bodyText(s.page)).match(/the chat “[^”]*”[^(]* could not be saved on this device \(([^)]*)\)/i), { what: 'the report of what was not saved', timeout: 30000 });
      assert.match(report[1], c.failure);
      // Kept in the window meanwhile, and not on disk.
      await waitFor(() => s.seam(`return workspace.state.conversations.find((c) => c.id === ${JSON.stringify(id)})?.messages.some((m) => m.content === 'And Bergen?');`), { what: 'the message kept in the window' });
      assert.equal(s.storedChat(id)?.messages.some((m) => m.content === 'And Bergen?'), false);

      c.free(s);
      await waitFor(() => s.storedChat(id)?.messages.some((m) => m.content === 'And Bergen?'), { what: 'the held save on disk', timeout: 120000 });
      await waitFor(async () => (await saveText(s.page))?.startsWith('Saved on this device'), { what: 'the saved state again', timeout: 60000 });
      assert.ok(existsSync(join(s.data, 'chats')));
    } finally {
      s.stopFilling?.();
      await s.app.stop();
    }
  });
}
