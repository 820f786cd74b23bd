// The model picker in a browser page, with the main window's bindings, the
// live lists and host statistics of the fake providers, and the next chat
// request going to the fake OpenRouter.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSite } from '../harness/browser.mjs';
import { loopbackProbePage, probeStyles } from '../harness/probe.mjs';
import { waitFor } from '../harness/display.mjs';

const GLM = 'z-ai/glm-5.2';
let harness, browser, site, fakes, hosts, styles;

before(async () => {
  harness = await startSite({ serviceArgs: null, providers: ['venice', 'openrouter', 'routeway'] });
  ({ browser, site, fakes, hosts } = harness);
  styles = probeStyles();
});

after(() => harness?.stop());

/**
 * Runs in the page: the picker bound as the main window binds it. Every
 * settings change is kept in window.__lqSeen; hasOrKey follows the settings.
 */
async function mountPicker(setup) {
  const probe = window.__lqProbe;
  probe.providerHosts.setProviderHosts(setup.hosts);
  const { React, createRoot, ModelPicker, dispatcher, usableModel } = await probe.loadChatUi();
  const live = await probe.liveModels.getLiveModels(setup.settings.apiKey);
  window.__lqSeen = [];
  function Harness() {
    const [s, setS] = React.useState(setup.settings);
    const update = (change) => setS((prev) => {
      const next = change(prev);
      window.__lqSeen.push(next);
      return next;
    });
    return React.createElement(ModelPicker, {
      value: s.model,
      onChange: (model) => update((x) => ({ ...x, model })),
      liveModels: live,
      hasOrKey: usableModel.hasProviderKey(s, 'openrouter'),
      defaultModel: 'z-ai/glm-5.2',
      favorites: s.favoriteModels ?? [],
      onToggleFavorite: (id) => update((x) => {
        const favs = x.favoriteModels ?? [];
        return { ...x, favoriteModels: favs.includes(id) ? favs.filter((f) => f !== id) : [...favs, id] };
      }),
      orProviderSort: s.orProviderSort,
      onChangeOrProviderSort: (orProviderSort) => update((x) => ({ ...x, orProviderSort })),
      pins: s.orProviderPins,
      onPinProvider: (id, host) => update((x) => ({
        ...x,
        orProviderPins: host ? { ...x.orProviderPins, [id]: host } : dispatcher.withoutKey(x.orProviderPins, id),
        orProviderPinsSoft: dispatcher.withoutKey(x.orProviderPinsSoft, id),
      })),
    });
  }
  const host = document.createElement('div');
  document.body.append(host);
  createRoot(host).render(React.createElement(Harness));
}

/** A blank page of the static site with the probe and the picker mounted; nothing leaves loopback. */
async function openPicker(settings) {
  const { page, close } = await loopbackProbePage(browser, site, 'picker');
  await page.addStyleTag({ content: styles });
  await page.evaluate(mountPicker, { hosts, settings });
  const seen = () => page.evaluate(() => window.__lqSeen);
  const row = (label) => page.getByRole('grid', { name: 'Models' }).getByRole('row').filter({ has: page.locator('.mp-label', { hasText: new RegExp(`^${label}$`) }) });
  return { page, seen, row, close };
}

for (const [what, openrouterApiKey] of [
  ['no OpenRouter key', ''],
  ['an OpenRouter key sealed on another device', 'lq-sealed:v1:c2VhbGVkIG9uIGFub3RoZXIgZGV2aWNl'],
]) {
  test(`with ${what} the OpenRouter rows are listed but cannot be chosen; a Venice row can`, async () => {
    const { page, seen, row, close } = await openPicker({ model: 'gemma-4-uncensored', apiKey: 'vk', openrouterApiKey, orProviderSort: 'custom' });
    try {
      await page.getByRole('button', { name: /Gemma 4 Uncensored/ }).click();
      const glm = row('GLM 5.2');
      assert.equal(await glm.getAttribute('aria-disabled'), 'true');
      assert.equal(await glm.getByText('needs OpenRouter key in Settings').count(), 1);
      await glm.click({ force: true }); // a real click, though the row says it is disabled
      assert.deepEqual(await seen(), []);
      await row('Qwen 3.6 Plus').click();
      assert.equal((await seen()).at(-1).model, 'qwen-3-6-plus');
    } finally {
      await close();
    }
  });
}

test('the host comparison hides hosts under 95 % uptime or unknown, pins the chosen host, and the next request carries it', async () => {
  const { page, seen, row, close } = await openPicker({
    model: GLM, openrouterApiKey: 'sk-or-picker', orProviderSort: 'custom', orProviderPins: { [GLM]: 'StreamLake' }, orProviderPinsSoft: { [GLM]: true },
  });
  try {
    await page.getByRole('button', { name: /GLM 5.2/ }).click();
    await row('GLM 5.2').getByRole('button', { name: 'Compare' }).click();
    const table = page.getByRole('table');
    await table.waitFor();
    const hostsShown = (await table.locator('tr').evaluateAll((rows) => rows.map((r) => r.cells[0]?.textContent))).slice(2);
    assert.deepEqual(hostsShown, ['Z.AI (fp8)', 'StreamLake (fp8)', 'DeepInfra (fp4)']);
    assert.equal(await page.getByText('3 hosts hidden because uptime is unknown or below 95%').count(), 1);
    await table.getByTitle('Pin DeepInfra for this model').click();
    const last = (await seen()).at(-1);
    assert.deepEqual([last.orProviderSort, last.orProviderPins, last.orProviderPinsSoft], ['custom', { [GLM]: 'DeepInfra' }, {}]);
    assert.equal(await table.locator('tr.mp-host-active td').first().textContent(), 'DeepInfra (fp4)');
    assert.equal(await page.getByRole('button', { name: 'Custom' }).getAttribute('aria-pressed'), 'true');

    await fakes.openrouter.reset();
    const reply = await page.evaluate((s) => window.__lqProbe.modelCalls.streamChatCompletion(s, {
      model: 'z-ai/glm-5.2', apiKey: '', messages: [{ role: 'user', content: 'hi' }],
    }), last);
    assert.equal(reply, 'Hello from the fake OpenRouter. This reply arrives in several chunks.');
    const [sent] = await fakes.openrouter.log('/api/v1/chat/completions');
    assert.deepEqual(sent.body.provider, { order: ['DeepInfra'], allow_fallbacks: false, data_collection: 'deny' });
  } finally {
    await close();
  }
});

test('"Fastest" then "Cheapest" in quick succession keeps only the cheapest hosts', async () => {
  const { page, seen, close } = await openPicker({ model: GLM, openrouterApiKey: 'sk-or-picker', orProviderSort: 'custom', orProviderPins: {}, orProviderPinsSoft: {} });
  try {
    await page.getByRole('button', { name: /GLM 5.2/ }).click();
    // Both clicks in one task: the first application is still waiting for statistics when the second starts.
    await page.evaluate(() => {
      const pill = (name) => [...document.querySelectorAll('.mp-presets button')].find((b) => b.textContent === name);
      pill('Fastest').click();
      pill('Cheapest').click();
    });
    await waitFor(async () => (await page.getByLabel('Applying host preference').count()) === 0, { what: 'the preference applied', timeout: 30000 });
    const changes = await seen();
    assert.deepEqual([...new Set(changes.map((s) => s.orProviderSort))], ['throughput', 'price']);
    // In the fake's statistics the fastest eligible host is StreamLake and the cheapest DeepInfra.
    assert.ok(changes.every((s) => !Object.values(s.orProviderPins).includes('StreamLake')), 'no pin of the superseded run landed');
    const pins = changes.at(-1).orProviderPins;
    const withStats = await page.evaluate(async () => {
      const { hostStats } = await window.__lqProbe.loadChatUi();
      const lists = await Promise.all(hostStats.OPENROUTER_CATALOG_IDS.map((id) => hostStats.getHostStats(id)));
      return hostStats.OPENROUTER_CATALOG_IDS.filter((_, i) => lists[i].length > 0);
    });
    assert.ok(withStats.length > 10);
    assert.deepEqual(Object.keys(pins).sort(), [...withStats].sort());
    assert.deepEqual(new Set(Object.values(pins)), new Set(['DeepInfra']));
    assert.equal(await page.getByRole('button', { name: 'Cheapest' }).getAttribute('aria-pressed'), 'true');
  } finally {
    await close();
  }
});
