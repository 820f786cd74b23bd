// However the shell ends — killed outright, or asked to end by a logout,
// `kill` or its terminal going away — no engine and no workspace command it
// started keeps running, nor anything those started: each still holds the
// provider key in its environment.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, waitFor } from '../harness/display.mjs';
import { ROOT, appEnv, freshHome, launch } from '../harness/desktop.mjs';

const HARNESS = join(ROOT, 'tools', 'fakes', 'engine-agent');

let display;
before(async () => {
  display = await startDisplay({ windowManager: false });
});
after(() => display?.stop());

/** Process id -> process group of every live process, from /proc. */
function processGroups() {
  const groups = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (fields[0] !== 'Z' && fields[0] !== 'X') groups.set(Number(name), Number(fields[2]));
    } catch {
      // Ended while being read.
    }
  }
  return groups;
}

const pidIn = (file) => Number(readFileSync(file, 'utf8'));

/** A Git workspace whose command writes its pid and the pid of a child of its own, then waits. */
function workspace() {
  const dir = mkdtempSync(join(tmpdir(), 'lq-e2e-death-ws-'));
  execFileSync('git', ['init', '-q'], { cwd: dir });
  writeFileSync(join(dir, 'hold.sh'), 'echo $$ > command.pid\nsleep 600 &\necho $! > command.child\nwait\n');
  return dir;
}

function engineProject() {
  const dir = mkdtempSync(join(tmpdir(), 'lq-e2e-death-engine-'));
  writeFileSync(join(dir, '.engine-agent.json'), JSON.stringify({ grandchild: true, turns: [] }));
  return dir;
}

for (const signal of ['SIGKILL', 'SIGTERM', 'SIGHUP', 'SIGINT']) {
  test(`after ${signal} to the shell no process of an engine or a command is left`, async () => {
    const app = await launch(appEnv(display, freshHome()));
    try {
      const project = engineProject();
      const spec = { id: `death-${signal}`, harnessDir: HARNESS, projectDir: project, patchYaml: '', settingsYaml: '', apiKey: 'sk-or-secret' };
      assert.equal((await app.main.invoke('engine_start', { spec })).ok, true);
      const root = workspace();
      for (const command of ['capture_workspace_baseline', 'approve_workspace_agent_mutations']) {
        assert.equal((await app.main.invoke(command, { root })).ok, true, command);
      }
      // Answers only when the command ends: not awaited.
      void app.main.invoke('run_workspace_command', { root, command: 'sh hold.sh', requestId: 'held', timeoutMs: 600000 }).catch(() => {});
      const files = [join(project, '.engine-agent.pid'), join(project, '.engine-agent.grandchild'), join(root, 'command.pid'), join(root, 'command.child')];
      await waitFor(() => files.every((f) => existsSync(f) && readFileSync(f, 'utf8').trim() !== ''), { what: 'the engine and the command to start', timeout: 30000 });
      const pids = files.map(pidIn);
      const before = processGroups();
      const groups = new Set(pids.map((p) => before.get(p)));
      assert.equal(groups.size, 2, 'the engine and the command each run in a group of their own');

      app.child.kill(signal);
      const { code, signal: endedBy } = await app.exited;
      if (signal === 'SIGKILL') assert.equal(endedBy, 'SIGKILL');
      else assert.deepEqual({ code, endedBy }, { code: 0, endedBy: null }, 'a termination signal is an orderly quit');

      const left = () => [...processGroups()].filter(([pid, group]) => pids.includes(pid) || groups.has(group)).map(([pid]) => pid);
      await waitFor(() => left().length === 0, { what: 'every process of both trees to end', timeout: 30000 });
    } finally {
      await app.stop();
    }
  });
}
