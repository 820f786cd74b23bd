// An xdg-open stand-in for the shell's hand-over to the system browser, and
// the reading of a log another process appends to while a test reads it.
import { chmodSync, existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/** The whole lines of `path` so far: a line counts once its newline is written, so a read amid a write never sees half of it. */
export function loggedLines(path) {
  if (!existsSync(path)) return [];
  const lines = readFileSync(path, 'utf8').split('\n');
  lines.pop();
  return lines;
}

/** An xdg-open in its own folder (put `bin` first on PATH) that notes each address it is given and opens nothing. */
export function fakeOpener() {
  const bin = mkdtempSync(join(tmpdir(), 'lq-bin-'));
  const log = join(bin, 'opened.log');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  return { bin, opened: () => loggedLines(log) };
}
