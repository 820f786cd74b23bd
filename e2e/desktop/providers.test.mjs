// The provider clients in the shell's main window against the fake providers:
// the chat cases shared with the browser test (tools/fakes/providers/chat-cases.mjs),
// sent through the shell's HTTP facility, whose allow-list admits the fakes
// because LUMARO_PROVIDER_HOSTS names them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay } from '../harness/display.mjs';
import { appEnv, freshHome, launch } from '../harness/desktop.mjs';
import { injectProbe } from '../harness/probe.mjs';
import { startFake } from '../../tools/fakes/providers/test-helpers.mjs';
import { CHAT_CASES, runChatCase } from '../../tools/fakes/providers/chat-cases.mjs';

// The shell's facility reads every response header, Retry-After included.
const ENV = { readsRetryAfter: true };

let display, app, fakes, hosts;

before(async () => {
  const [d, venice, openrouter, routeway] = await Promise.all([
    startDisplay({ windowManager: false }), startFake('venice'), startFake('openrouter'), startFake('routeway'),
  ]);
  [display, fakes] = [d, { venice, openrouter, routeway }];
  const override = `venice=${venice.base},openrouter=${openrouter.base},routeway=${routeway.base}`;
  app = await launch(appEnv(display, freshHome(), { LUMARO_PROVIDER_HOSTS: override }));
  await injectProbe(app.main);
  // The page learns the fakes' addresses from the shell, as the interface does.
  const told = await app.main.invoke('plugin:app|provider_hosts');
  assert.deepEqual(told, { ok: true, value: { venice: venice.base, openrouter: openrouter.base, routeway: routeway.base } });
  hosts = told.value;
});

after(async () => {
  await app?.stop();
  await Promise.all(Object.values(fakes ?? {}).map((f) => f.stop()));
  await display?.stop();
});

CHAT_CASES.forEach((c, index) => {
  test(c.name, async () => {
    const { result, requests, key } = await runChatCase((expression) => app.main.evaluate(expression), fakes, hosts, c, index, ENV);
    c.check(result, requests, key, ENV);
    // Keyed calls went through the shell's facility, not the web view's fetch (which
    // sends the page's origin), and carry the web deployment's address.
    for (const r of requests) {
      assert.equal(r.headers.origin, undefined);
      assert.equal(r.headers['sec-fetch-mode'], undefined);
      assert.equal(r.headers['http-referer'], 'https://lumaroquarn.app');
    }
    assert.ok(!app.output().includes(key), 'the key is not in the program’s output');
  });
});
