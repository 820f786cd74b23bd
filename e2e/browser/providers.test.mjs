// The provider clients in a browser page against the fake providers: the chat
// cases shared with the desktop test (tools/fakes/providers/chat-cases.mjs),
// sent through the web view's own fetch.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSite } from '../harness/browser.mjs';
import { loopbackProbePage } from '../harness/probe.mjs';
import { CHAT_CASES, runChatCase } from '../../tools/fakes/providers/chat-cases.mjs';

// The services expose no response header cross-origin: a page cannot read Retry-After.
const ENV = { readsRetryAfter: false };

let harness, browser, site, fakes, hosts;

before(async () => {
  harness = await startSite({ serviceArgs: null, providers: ['venice', 'openrouter', 'routeway'] });
  ({ browser, site, fakes, hosts } = harness);
});

after(() => harness?.stop());

/** A blank page of the static site with the probe in it; nothing it asks for leaves loopback. */
const openPage = () => loopbackProbePage(browser, site, 'chat');

CHAT_CASES.forEach((c, index) => {
  test(c.name, async () => {
    const { page, close } = await openPage();
    try {
      const { result, requests, key } = await runChatCase((expression) => page.evaluate(expression), fakes, hosts, c, index, ENV);
      c.check(result, requests, key, ENV);
      // Sent by the page's own fetch (a cross-origin request from the app's origin), without the
      // web deployment's address, which only the shell sends as HTTP-Referer.
      for (const r of requests) {
        assert.equal(r.headers.origin, site.url);
        assert.equal(r.headers['sec-fetch-mode'], 'cors');
        assert.equal(r.headers['http-referer'], undefined);
      }
    } finally {
      await close();
    }
  });
});
