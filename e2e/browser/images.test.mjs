// The picture work in a real browser against the fake providers and the local
// account service: the studio's 4× finalize saves a 2048×2048 PNG and its tile
// says so, an OpenRouter draft keeps its decoded size, and Denoise asks before
// it spends and saves a file that keeps the source's hue.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { startSite } from '../harness/browser.mjs';
import { signedInPage, seam, PASSWORD } from '../harness/signed-in.mjs';
import { openToolsGroup } from '../harness/tools-group.mjs';
import { decodePng, pngSize, solidPng } from '../../tools/fakes/providers/png.mjs';

let browser, service, site, venice, openrouter, harness;
before(async () => {
  harness = await startSite({ providers: ['venice', 'openrouter'] });
  ({ browser, service, site, fakes: { venice, openrouter } } = harness);
});
after(() => harness?.stop());

let count = 0;
async function openPage() {
  const email = `images${++count}-${Date.now()}@example.test`;
  await service.createUser(email, PASSWORD);
  const { context, page } = await signedInPage(browser, site, email);
  await seam(page, `
    await workspace.updateSettingsWith((s) => ({ ...s, apiKey: 'fake-sized', openrouterApiKey: 'fake-sized', model: 'z-ai/glm-5.2' }));
    const chat = { id: 'pics', title: 'Pictures', mode: 'single', model: 'z-ai/glm-5.2', messages: [], createdAt: 1, updatedAt: 1 };
    workspace.setChats([chat, ...workspace.chats()]);
    await workspace.commitConversation(chat);
    workspace.openChat('pics');
  `);
  return { context, page };
}

const savedBytes = async (download) => readFile(await download.path());

test('studio: a 512 draft finalized 4× saves a 2048×2048 PNG and its tile; an OpenRouter draft shows its decoded size', async () => {
  await openrouter.configure({ replies: ["Here's the prompt for draft 1:\n<prompt>a red fox in snow</prompt>"] });
  const { context, page } = await openPage();
  try {
    await page.getByTitle('Images — this chat’s image library and the studio').click();
    await page.getByRole('button', { name: '＋ New image' }).click();
    const studio = page.getByRole('dialog', { name: 'Image studio' });
    await studio.getByLabel('Draft size').selectOption('512');
    await studio.getByLabel('Message to the director').fill('a fox');
    await studio.getByRole('button', { name: 'Send' }).click();
    await studio.getByRole('button', { name: '✦ Generate draft 1' }).click();
    // Drawn, examined (by the fake's vision model when it lists one) and reviewed by the director.
    await studio.locator('.studio-size').first().waitFor({ timeout: 20_000 });
    await studio.locator('.studio-busy').waitFor({ state: 'detached', timeout: 20_000 });
    assert.equal(await studio.locator('.studio-size').first().textContent(), '512×512');

    const saving = page.waitForEvent('download', { timeout: 30_000 });
    await studio.getByRole('button', { name: '4×' }).click();
    const file = await saving;
    assert.match(file.suggestedFilename(), /^duzizuz-.+\.png$/);
    assert.deepEqual(pngSize(await savedBytes(file)), { width: 2048, height: 2048 });
    await studio.getByText('✓ Saved to your Images library at 4×. Want to refine another, or start over?').waitFor();

    await studio.getByLabel('Image model').selectOption('google/gemini-2.5-flash-image');
    assert.equal(await studio.getByLabel('Draft size').isDisabled(), true);
    await studio.getByRole('button', { name: '✦ Generate draft 2' }).click();
    await studio.locator('.studio-size').nth(1).waitFor({ timeout: 20_000 });
    assert.equal(await studio.locator('.studio-size').nth(1).textContent(), '1024×1024');
    const second = page.waitForEvent('download');
    await studio.getByRole('button', { name: 'original' }).nth(1).click();
    await second;
    await studio.getByRole('button', { name: '✕ Close' }).click();

    const sizes = await page.locator('.images-size').allTextContents();
    assert.deepEqual(sizes, ['1024×1024', '2048×2048 · 4×']);
  } finally {
    await context.close();
    await openrouter.reset();
    await venice.reset();
  }
});

test('denoise: declining asks for nothing; accepting saves a file with the source hue', async () => {
  const { context, page } = await openPage();
  try {
    await openToolsGroup(page);
    await page.getByRole('button', { name: 'Denoise', exact: true }).click();
    await page.locator('.denoise-page input[type=file]').setInputFiles({ name: 'red square.png', mimeType: 'image/png', buffer: solidPng(6, 4, [200, 60, 60]) });
    const clean = page.getByRole('button', { name: '🧹 Clean image (~$0.10)' });

    page.once('dialog', (d) => {
      assert.equal(d.message(), 'Clean this image with Nano Banana 2 at 1K? This will cost about $0.10.');
      void d.dismiss();
    });
    await clean.click();
    await page.getByRole('button', { name: '↔ Preview slider (no charge)' }).waitFor();
    assert.deepEqual(await venice.log('/api/v1/image/edit'), []);

    page.once('dialog', (d) => void d.accept());
    const saving = page.waitForEvent('download', { timeout: 30_000 });
    await clean.click();
    const file = await saving;
    assert.match(file.suggestedFilename(), /^red square-clean-\d+\.png$/);
    const { width, height, rgba } = decodePng(await savedBytes(file));
    assert.deepEqual([width, height], [6, 4]);
    const [r, g, b] = rgba;
    // The fake edit drifts every pixel warm; the saved file has the source's colour back.
    for (const [got, want] of [[r, 200], [g, 60], [b, 60]]) assert.ok(Math.abs(got - want) <= 3, `${[r, g, b]} keeps 200,60,60`);
    assert.equal((await venice.log('/api/v1/image/edit')).length, 1);
  } finally {
    await context.close();
    await venice.reset();
  }
});
