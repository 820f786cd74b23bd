// Desktop: the workspace commands through the real bridge. A long
// run_workspace_command runs off the event-loop thread, so data_dir answers
// meanwhile, and cancel_workspace_command reaches it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, waitFor } from '../harness/display.mjs';
import { appEnv, freshHome, launch } from '../harness/desktop.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display?.stop());

function fixtureRepo() {
  const root = mkdtempSync(join(tmpdir(), 'lq-e2e-ws-'));
  const git = (...args) => execFileSync('git', args, {
    cwd: root, env: { ...process.env, GIT_CONFIG_GLOBAL: '/dev/null', GIT_CONFIG_NOSYSTEM: '1' },
  });
  git('init', '-q');
  writeFileSync(join(root, 'README.md'), '# App\n');
  git('add', 'README.md');
  git('-c', 'user.name=e2e', '-c', 'user.email=e2e@example.invalid', 'commit', '-q', '-m', 'fixture');
  return root;
}

test('a long command delays no other command and cancel reaches it', async () => {
  const root = fixtureRepo();
  const app = await launch(appEnv(display, freshHome()));
  try {
    const m = app.main;
    assert.deepEqual(await m.invoke('list_workspace_files', { root }), { ok: true, value: ['README.md'] });
    assert.deepEqual(await m.invoke('run_workspace_command', { root, command: 'sleep 30', requestId: 'e2e-1', timeoutMs: 600000 }),
      { ok: false, error: 'capture a workspace checkpoint before provider edits' });
    assert.equal((await m.invoke('capture_workspace_baseline', { root })).ok, true);
    assert.deepEqual(await m.invoke('approve_workspace_agent_mutations', { root }), { ok: true, value: true });

    await m.evaluate(`window.__run = window.__LQ_NATIVE__.invoke('run_workspace_command',
      ${JSON.stringify({ root, command: 'sleep 30', requestId: 'e2e-2', timeoutMs: 600000 })})
      .then(value => ({ ok: true, value }), error => ({ ok: false, error })); true`);
    const started = Date.now();
    const dataDir = await m.invoke('data_dir');
    assert.equal(dataDir.ok, true);
    assert.ok(Date.now() - started < 2000, 'data_dir waited for the running command');
    // The run registers once its process has started.
    await waitFor(async () => (await m.invoke('cancel_workspace_command', { requestId: 'e2e-2' })).value === true,
      { what: 'the cancel to reach the run', timeout: 10000, interval: 50 });
    const run = await m.evaluate('window.__run');
    assert.equal(run.ok, true, JSON.stringify(run));
    assert.equal(run.value.cancelled, true);
    assert.equal(run.value.timed_out, false);
    assert.equal(run.value.exit_code, 1);
    assert.ok(Date.now() - started < 10000);
    assert.deepEqual(await m.invoke('cancel_workspace_command', { requestId: 'e2e-2' }), { ok: true, value: false });
  } finally {
    await app.stop();
  }
});

/** The shell's resident memory in bytes. */
function residentBytes(pid) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
  return Number(line.split(/\s+/)[1]) * 1024;
}

test('a restore puts back a file changed before the checkpoint that a command overwrote, and its copies stay out of memory', async () => {
  const root = fixtureRepo();
  const git = (...args) => execFileSync('git', args, {
    cwd: root, env: { ...process.env, GIT_CONFIG_GLOBAL: '/dev/null', GIT_CONFIG_NOSYSTEM: '1' },
  });
  const big = Buffer.alloc(15 * 1024 * 1024, 'x');
  const names = Array.from({ length: 40 }, (_, i) => `big${i}.bin`);
  for (const name of names) writeFileSync(join(root, name), big);
  git('add', '.');
  git('-c', 'user.name=e2e', '-c', 'user.email=e2e@example.invalid', 'commit', '-q', '-m', 'big files');
  writeFileSync(join(root, 'README.md'), '# App, edited before the checkpoint\n');
  writeFileSync(join(root, 'b.txt'), 'the agent\'s text\n');
  const app = await launch(appEnv(display, freshHome()));
  try {
    const m = app.main;
    const baseline = await m.invoke('capture_workspace_baseline', { root });
    assert.equal(baseline.ok, true, JSON.stringify(baseline));
    assert.deepEqual(await m.invoke('approve_workspace_agent_mutations', { root }), { ok: true, value: true });
    const agent = (capability, args) => m.invoke('dispatch_workspace_capability',
      { root, capability, arguments: args, requestId: `e2e-${capability}-${JSON.stringify(args)}`, timeoutMs: 60000 });
    const before = residentBytes(app.child.pid);
    for (const relative of names) assert.equal((await agent('workspace.delete_file', { relative })).value?.ok, true, relative);
    const copied = await agent('workspace.run_command', { command: 'cp b.txt README.md' });
    assert.equal(copied.value?.ok, true, JSON.stringify(copied));
    const grown = residentBytes(app.child.pid) - before;
    assert.ok(grown < 100 * 1024 * 1024, `deleting 40 files of 15 MiB grew the shell by ${grown >> 20} MiB`);

    const restored = await m.invoke('restore_workspace_checkpoint', { root, baselineStatus: baseline.value.git_status });
    assert.equal(restored.ok, true, JSON.stringify(restored));
    assert.deepEqual([...restored.value.restored].sort(), [...names, 'README.md'].sort());
    assert.deepEqual(restored.value.not_restored, []);
    assert.equal(readFileSync(join(root, 'README.md'), 'utf8'), '# App, edited before the checkpoint\n');
    assert.equal(statSync(join(root, 'big7.bin')).size, big.length);
  } finally {
    await app.stop();
  }
});
