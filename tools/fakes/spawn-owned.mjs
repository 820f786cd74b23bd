// Child processes a test process owns: the displays, services, fakes and
// shells its helpers start. Each is killed when the test process ends, however
// it ends (a failed set-up that never returned its stop, a test file's
// timeout), so none is left running to slow the tests that come after.
import { spawn } from 'node:child_process';
import { once } from 'node:events';

const live = new Set();

function killAll() {
  for (const child of live) child.kill('SIGKILL');
}

process.on('exit', killAll);
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => {
    killAll();
    process.kill(process.pid, signal);
  });
}

/** `spawn`, with the child killed when this process ends. */
export function spawnOwned(command, args, options) {
  const child = spawn(command, args, options);
  live.add(child);
  child.once('exit', () => live.delete(child));
  return child;
}

/**
 * Sends `signal` to the child and waits for its end; a child that has already
 * ended (a crash, a second stop) is done at once instead of waited on for ever.
 */
export async function stopChild(child, signal = 'SIGTERM') {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = once(child, 'exit');
  child.kill(signal);
  await exited;
}
