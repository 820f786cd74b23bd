// Desktop: one instance per data folder, whatever runtime folder each launch
// has (one started from the desktop, another through su, ssh or cron).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { once } from 'node:events';
import { join } from 'node:path';
import { startDisplay, run, waitFor } from '../harness/display.mjs';
import { appEnv, freshHome, launch, EXECUTABLE } from '../harness/desktop.mjs';
import { findWindow, isMinimised } from '../harness/windows.mjs';

const TITLE = 'Lumaro Quarn Desktop (Beta)';
let display;

before(async () => {
  display = await startDisplay({ windowManager: true });
});
after(() => display?.stop());

test('a launch with another runtime folder hands over to the instance running on the same data folder', async () => {
  const dirs = freshHome();
  const app = await launch(appEnv(display, dirs));
  try {
    const id = await findWindow(display.env, TITLE);
    run('xdotool', ['windowminimize', id], display.env);
    await waitFor(() => isMinimised(display.env, id), { what: 'minimised main window' });
    const otherRuntime = join(dirs.home, 'other-run');
    mkdirSync(otherRuntime, { mode: 0o700 });
    const second = spawn(EXECUTABLE, [], { env: appEnv(display, dirs, { XDG_RUNTIME_DIR: otherRuntime }), stdio: 'ignore' });
    const ended = once(second, 'exit');
    try {
      await waitFor(() => second.exitCode !== null, { what: 'the second launch to hand over', timeout: 60000 });
    } finally {
      if (second.exitCode === null) second.kill('SIGKILL');
      await ended;
    }
    assert.equal(second.exitCode, 0);
    await waitFor(() => !isMinimised(display.env, id), { what: 'the main window brought forward' });
    assert.equal(app.child.exitCode, null, 'the first instance keeps running');
  } finally {
    await app.stop();
  }
});
