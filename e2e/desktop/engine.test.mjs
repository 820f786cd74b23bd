// Quarn Code in the real shell with the fake engine agent: a turn with
// thinking, text, a tool call and a permission request; Stop; End session;
// an engine that dies while starting; the start refusals; and the tray's
// force quit while an engine runs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { loggedLines } from '../harness/fake-opener.mjs';
import { startDisplay, run, openTrayMenu, waitFor } from '../harness/display.mjs';
import { ROOT, appEnv, freshHome, launch, withText } from '../harness/desktop.mjs';
import { startChatShell } from '../harness/chat-shell.mjs';

const HARNESS = join(ROOT, 'tools', 'fakes', 'engine-agent');

let shell, display, page, dirs, seam;

before(async () => {
  shell = await startChatShell('engine', { provider: false, setup: `await workspace.setSetting('openrouterApiKey', 'sk-or-engine-key');`, display: {} });
  ({ display, page, dirs, seam } = shell);
  await page.click(withText('.sidebar button.tab', 'Quarn Code'), 'the Quarn Code tab');
  await waitFor(() => page.evaluate('!!document.querySelector(".quarn-setup")'), { what: 'the Quarn Code view' });
});

after(() => shell?.stop());

const lastTurn = (selector) =>
  page.evaluate(`[...[...document.querySelectorAll('.quarn-turn')].pop().querySelectorAll(${JSON.stringify(selector)})].map((e) => e.innerText).join('\\n')`);
const text = (selector) => page.evaluate(`[...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => e.innerText).join('\\n')`);
const click = (label) => page.click(withText('.quarn-engine button', label), `the ${label} button`);

/** Types into the input of the label (or field) whose first text is `label`, as React sees typing. */
function fill(container, label, value) {
  return page.evaluate(`(() => {
    const box = [...document.querySelectorAll(${JSON.stringify(container)})].find((l) => l.firstChild.textContent.trim() === ${JSON.stringify(label)});
    const input = box.querySelector('input, textarea');
    const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(input, ${JSON.stringify(value)});
    input.dispatchEvent(new Event('input', { bubbles: true }));
  })()`);
}

/** A project folder whose engine follows `script` (or the script made for the folder). */
function project(script) {
  const dir = mkdtempSync(join(tmpdir(), 'lq-e2e-engine-'));
  writeFileSync(join(dir, '.engine-agent.json'), JSON.stringify(typeof script === 'function' ? script(dir) : script));
  return dir;
}

const agentLog = (dir) => loggedLines(join(dir, '.engine-agent.log')).map((l) => JSON.parse(l));

async function startSession(dir, harness = HARNESS) {
  await fill('.quarn-field', 'Kestrune Harness folder', harness);
  await fill('.quarn-field', 'Project folder', dir);
  await fill('.quarn-field', 'Model (OpenRouter)', 'aion-labs/aion-3.0-mini');
  await click('Start session');
}

async function prompt(words) {
  await page.evaluate(`(() => {
    const box = document.querySelector('.quarn-composer textarea');
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, ${JSON.stringify(words)});
    box.dispatchEvent(new Event('input', { bubbles: true }));
  })()`);
  await click('Send');
}

const alive = (pid) => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) [ZX]/.test(stat);
  } catch {
    return false;
  }
};

const live = (ev) => ({ live: ev });
const frame = (attemptId, chunk) => live({ type: 'stream', frame: { type: 'chunk', attemptId, chunk } });
const options = (...kinds) => kinds.map((kind, i) => ({ optionId: `opt-${i}`, name: kind, kind }));

test('a turn streams thinking, text, a tool and a refused permission; Stop and End session', async () => {
  const dir = project((dir) => ({
    grandchild: true,
    turns: [
      [
        live({ type: 'stream', frame: { type: 'start' } }),
        frame('a1', { type: 'reasoning-delta', text: 'Looking at the code' }),
        frame('a2', { type: 'reasoning-delta', text: 'Second attempt' }),
        frame('a2', { type: 'text-delta', text: 'Done: the **fix** is in.' }),
        frame('a2', { type: 'tool-call-delta', id: 'call-1', name: 'bash', argumentsDelta: '{"command":' }),
        { update: { sessionUpdate: 'tool_call', toolCallId: 'call-1', title: 'bash', rawInput: { command: 'npm test' }, status: 'in_progress' } },
        { permission: { toolCall: { toolCallId: 'call-1', title: 'bash' }, options: options('allow_once', 'reject_once') } },
        { update: { sessionUpdate: 'tool_call_update', toolCallId: 'call-1', status: 'completed', content: [{ type: 'content', content: { type: 'text', text: 'all green' } }] } },
        frame('a2', { type: 'usage', usage: { inputTokens: 1200, outputTokens: 34 } }),
        live({ type: 'stream', frame: { type: 'finish' } }),
      ],
      [{ permission: { toolCall: { toolCallId: 'call-2', title: 'write' }, options: options('allow_once', 'allow_always') } }],
      [{ update: { sessionUpdate: 'tool_call', toolCallId: 'call-3', title: 'edit', rawInput: { file_path: join(dir, 'src', 'a.ts') }, status: 'in_progress' } }, { waitCancel: true }],
    ],
  }));
  await startSession(dir);
  await waitFor(() => page.evaluate('!!document.querySelector(".quarn-session-bar")'), { what: 'the session view', timeout: 30000 });
  assert.match(await text('.quarn-session-bar'), /lq-e2e-engine-\w+ · aion-labs\/aion-3\.0-mini/);

  await prompt('Fix the tests');
  const grouped = await page.evaluate('(1200).toLocaleString()');
  await waitFor(async () => new RegExp(`^1 step · 1 tool call · ↑${grouped} in · 34 out · \\d+\\.\\ds$`).test(await text('.quarn-turn-meta')),
    { what: 'the first turn meta line', timeout: 30000 });
  assert.match(await text('.quarn-tool'), /bash\s*npm test\s*done/);
  assert.match(await text('.quarn-turn .assistant .md'), /Done: the fix is in\./);
  assert.match(await text('.quarn-turn .user'), /Fix the tests/);
  let log = agentLog(dir);
  assert.deepEqual(log.filter((e) => e.permissionAnswer).map((e) => e.permissionAnswer), [{ outcome: { outcome: 'selected', optionId: 'opt-1' } }]);
  assert.deepEqual(log[0].argv.slice(0, 3), ['--profile', 'acp', '--patch']);
  assert.equal(log[0].hasKey, true);

  await prompt('Allow everything?');
  await waitFor(() => agentLog(dir).filter((e) => e.permissionAnswer).length === 2, { what: 'the second permission answer' });
  assert.deepEqual(agentLog(dir).filter((e) => e.permissionAnswer)[1].permissionAnswer, { outcome: { outcome: 'cancelled' } });
  await waitFor(async () => (await page.evaluate('document.querySelectorAll(".quarn-turn-meta").length')) === 2 &&
    !(await page.evaluate('!!document.querySelector(".quarn-composer textarea[placeholder=\'Working…\']")')), { what: 'the second turn to end' });

  await prompt('Edit a file');
  await waitFor(async () => (await lastTurn('.quarn-tool')).includes('running'), { what: 'the running tool' });
  assert.match(await lastTurn('.live-signal'), /running edit · src\/a\.ts/);
  await click('Stop');
  await waitFor(async () => (await lastTurn('.quarn-turn-meta')).startsWith('stopped · '), { what: 'the stopped turn' });
  assert.match(await lastTurn('.quarn-tool'), /failed/);
  log = agentLog(dir);
  assert.ok(log.some((e) => e.received && JSON.parse(e.received).method === 'session/cancel'));

  const enginePid = Number(readFileSync(join(dir, '.engine-agent.pid'), 'utf8'));
  const grandchild = Number(readFileSync(join(dir, '.engine-agent.grandchild'), 'utf8'));
  assert.ok(alive(enginePid) && alive(grandchild));
  await click('End session');
  await waitFor(() => page.evaluate('!!document.querySelector(".quarn-setup")'), { what: 'the setup form' });
  await waitFor(() => !alive(enginePid) && !alive(grandchild), { what: 'the engine and its child to end' });
  await waitFor(() => !readdirSync(join(dirs.data, 'quarn-engine')).some((f) => f.startsWith('session-')), { what: 'the session file to go' });
  assert.equal(await page.evaluate('document.querySelectorAll(".quarn-turn").length'), 0);
});

test('an engine that exits during initialize shows its code and last error lines; a missing harness its text', async () => {
  const dir = project({ initialize: { exit: 3, stderr: ['harness: bad config', 'harness: giving up'] } });
  await startSession(dir);
  await waitFor(async () => (await text('.quarn-setup .quarn-error')).startsWith('The engine stopped (exit 3).'), { what: 'the exit text', timeout: 30000 });
  assert.equal(await text('.quarn-setup .quarn-error'), 'The engine stopped (exit 3).\nharness: bad config\nharness: giving up');

  const nowhere = join(tmpdir(), 'lq-e2e-no-harness');
  await startSession(dir, nowhere);
  await waitFor(async () => (await text('.quarn-setup .quarn-error')).startsWith('Kestrune Harness was not found'), { what: 'the harness text' });
  assert.equal(await text('.quarn-setup .quarn-error'),
    `Kestrune Harness was not found: ${nowhere}/apps/cli/lib/bin.js is missing. Check the engine folder, and that the harness is built.`);
});

test('an engine line beyond the host’s limit ends the session and says why at once', async () => {
  const dir = project({ turns: [[{ longLine: 'stdout' }]] });
  await startSession(dir);
  await waitFor(() => page.evaluate('!!document.querySelector(".quarn-session-bar")'), { what: 'the session view', timeout: 30000 });
  await prompt('Print the whole log');
  await waitFor(() => page.evaluate('!!document.querySelector(".quarn-setup")'), { what: 'the setup form', timeout: 60000 });
  assert.equal(await text('.quarn-setup .quarn-error'),
    'The engine stopped.\nThe engine wrote a line longer than 16 MiB on its standard output, so the session was ended.');
});

test('leaving the Quarn Code view while the engine starts stops the engine', async () => {
  // An engine that never answers initialize, so only the view's going can stop it.
  const silent = mkdtempSync(join(tmpdir(), 'lq-e2e-silent-harness-'));
  mkdirSync(join(silent, 'apps', 'cli', 'lib'), { recursive: true });
  writeFileSync(join(silent, 'apps', 'cli', 'lib', 'bin.js'), 'setInterval(() => {}, 1000);\n');
  const dir = project({ turns: [] });
  await fill('.quarn-field', 'Kestrune Harness folder', silent);
  await fill('.quarn-field', 'Project folder', dir);
  await fill('.quarn-field', 'Model (OpenRouter)', 'aion-labs/aion-3.0-mini');
  await page.evaluate(`window.__silentExits = []; window.__LQ_NATIVE__.listen('engine-exit', (p) => window.__silentExits.push(p)); true`);
  // Both clicks in one task: the view is gone before engine_start answers.
  await page.evaluate(`(() => {
    ${withText('.quarn-engine button', 'Start session')}.click();
    ${withText('.sidebar button.tab', 'DuveZoviz')}.click();
  })()`);
  // An exit is reported only for an engine that started. Well before the
  // client's own 90 s request time-out would end it.
  await waitFor(() => page.evaluate('window.__silentExits.length === 1'), { what: 'the engine to start and stop', timeout: 30000 });
  const running = readdirSync('/proc').filter((p) => {
    try {
      return /^\d+$/.test(p) && readFileSync(`/proc/${p}/cmdline`, 'utf8').includes(silent);
    } catch {
      return false;
    }
  });
  assert.deepEqual(running, []);
  await page.click(withText('.sidebar button.tab', 'Quarn Code'), 'the Quarn Code tab');
  await waitFor(() => page.evaluate('!!document.querySelector(".quarn-setup")'), { what: 'the Quarn Code view' });
});

const spec = (id, dir) => ({ spec: { id, harnessDir: HARNESS, projectDir: dir, patchYaml: '', settingsYaml: '', apiKey: 'sk' } });

test('without node on the search path the start says Node.js is needed', async () => {
  const other = await launch({ ...appEnv(display, freshHome()), PATH: mkdtempSync(join(tmpdir(), 'lq-e2e-empty-path-')) });
  try {
    assert.deepEqual(await other.main.invoke('engine_start', spec('no-node', project({ turns: [] }))),
      { ok: false, error: 'Node.js was not found. Quarn Code needs Node.js 22 or newer on this computer for now.' });
  } finally {
    await other.stop();
  }
});

test('force quit from the tray while an engine runs leaves no engine behind', async () => {
  const trayDisplay = await startDisplay({ tray: true });
  const other = await launch(appEnv(trayDisplay, freshHome()));
  try {
    const dir = project({ grandchild: true, turns: [] });
    assert.equal((await other.main.invoke('engine_start', spec('quit-1', dir))).ok, true);
    await waitFor(() => existsSync(join(dir, '.engine-agent.grandchild')), { what: 'the engine to start' });
    const pids = ['.engine-agent.pid', '.engine-agent.grandchild'].map((f) => Number(readFileSync(join(dir, f), 'utf8')));
    const env = trayDisplay.env;
    // The tray menu's last entry is the force quit.
    await openTrayMenu(env, other.child.pid);
    run('xdotool', ['key', 'Up'], env);
    run('xdotool', ['key', 'Return'], env);
    const { code } = await other.exited;
    assert.equal(code, 0);
    assert.deepEqual(pids.filter(alive), []);
  } finally {
    await other.stop();
    await trayDisplay.stop();
  }
});
