// A fake engine: the harness's entry script as the engine host starts it
// (`bin.js --profile acp --patch <file>`), speaking the Agent Client Protocol
// on its standard streams through the SDK's agent side. What it does comes
// from `.engine-agent.json` in its working folder (the project); every line it
// receives is appended to `.engine-agent.log` there.
//
// Script: { initialize?: { exit, stderr: [lines] }, grandchild?: true,
//           turns: [[step, …], …] } with steps (its pid goes to .engine-agent.pid,
// a grandchild's to .engine-agent.grandchild)
//   { live: {...} }          an "LQLIVE " line on standard error
//   { update: {...} }        a session/update notification
//   { permission: {...} }    a session/request_permission request (its answer is logged)
//   { stderr: "text" }       a plain standard-error line
//   { waitCancel: true }     holds the turn until session/cancel arrives
//   { longLine: "stdout" }   one line of 17 MiB on that stream (beyond what the host relays)
// A turn ends with stopReason "end_turn", or "cancelled" after a cancel.
import { spawn } from 'node:child_process';
import { appendFileSync, readFileSync, writeFileSync } from 'node:fs';
import { Readable, Writable } from 'node:stream';
import { agent, methods, ndJsonStream } from '@agentclientprotocol/sdk';

const script = JSON.parse(readFileSync('.engine-agent.json', 'utf8'));
const log = (entry) => appendFileSync('.engine-agent.log', `${JSON.stringify(entry)}\n`);
log({ argv: process.argv.slice(2), krhHome: process.env.KRH_HOME, hasKey: Boolean(process.env.OPENROUTER_API_KEY) });
writeFileSync('.engine-agent.pid', String(process.pid));

if (script.grandchild) {
  const child = spawn('sleep', ['600'], { stdio: 'ignore' });
  writeFileSync('.engine-agent.grandchild', String(child.pid));
}

// Every received line is logged as it arrives, then handed to the SDK.
let pending = '';
const input = Readable.toWeb(process.stdin).pipeThrough(
  new TransformStream({
    transform(chunk, controller) {
      pending += Buffer.from(chunk).toString('utf8');
      const lines = pending.split('\n');
      pending = lines.pop();
      for (const line of lines) log({ received: line });
      controller.enqueue(chunk);
    },
  }),
);
const stream = ndJsonStream(Writable.toWeb(process.stdout), input);

let turn = 0;
let cancelled = false;
let wakeCancel = () => {};

async function runStep(step, sessionId, client) {
  if (step.live) process.stderr.write(`LQLIVE ${JSON.stringify(step.live)}\n`);
  if (step.stderr) process.stderr.write(`${step.stderr}\n`);
  if (step.update) await client.notify(methods.client.session.update, { sessionId, update: step.update });
  if (step.permission) {
    const answer = await client.request(methods.client.session.requestPermission, { sessionId, ...step.permission });
    log({ permissionAnswer: answer });
  }
  if (step.longLine) {
    const out = step.longLine === 'stderr' ? process.stderr : process.stdout;
    await new Promise((resolve) => out.write(`${'x'.repeat(17 * 1024 * 1024)}\n`, resolve));
  }
  if (step.waitCancel && !cancelled) await new Promise((resolve) => (wakeCancel = resolve));
}

const app = agent({ name: 'fake-engine-agent' })
  .onRequest(methods.agent.initialize, async () => {
    const fail = script.initialize;
    if (fail) {
      for (const line of fail.stderr ?? []) process.stderr.write(`${line}\n`);
      process.exit(fail.exit);
    }
    return { protocolVersion: 1, agentCapabilities: {} };
  })
  .onRequest(methods.agent.session.new, async () => ({ sessionId: 'fake-session-1' }))
  .onRequest(methods.agent.session.prompt, async ({ params, client }) => {
    cancelled = false;
    for (const step of script.turns?.[turn] ?? []) {
      if (cancelled) break;
      await runStep(step, params.sessionId, client);
    }
    turn += 1;
    return { stopReason: cancelled ? 'cancelled' : 'end_turn' };
  })
  .onNotification(methods.agent.session.cancel, async () => {
    cancelled = true;
    wakeCancel();
  });

const connection = app.connect(stream);
await connection.closed;
