// Dictation in headless Chromium with a fake microphone that plays speech
// made by espeak-ng: the real DictationButton records, converts and uploads;
// the fake Venice stands in for the web deployment's /api/transcribe and
// answers with a scripted text, which lands at the caret of a text box.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser } from '../harness/browser.mjs';
import { injectProbeInBrowser } from '../harness/probe.mjs';
import { waitFor } from '../harness/display.mjs';
import { startFake } from '../../tools/fakes/providers/test-helpers.mjs';
import { describeWav } from '../../tools/fakes/providers/wav.mjs';

const TRANSCRIPT = 'the build is green';
let browser, venice, folder;

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'lq-dictation-'));
  const speech = join(folder, 'speech.wav');
  execFileSync('espeak-ng', ['-w', speech, 'The build is green, ship it today.']);
  venice = await startFake('venice');
  browser = await launchBrowser({
    // The harness's flags, with the fake microphone reading the spoken file.
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic',
      '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream', `--use-file-for-fake-audio-capture=${speech}`],
  });
});

after(async () => {
  await browser?.close();
  await venice?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

/** Runs in the page: a text box with the button under it, inserting dictated text as the composer does. */
async function mountDictation(setup) {
  const probe = window.__lqProbe;
  probe.providerHosts.setProviderHosts(setup.hosts);
  const { React, createRoot, DictationButton, dictationText } = await probe.loadChatUi();
  const box = document.createElement('textarea');
  box.value = setup.text;
  const host = document.createElement('div');
  document.body.append(box, host);
  const onText = (text) => {
    const { value, caret } = dictationText.insertAtCaret(box.value, box.selectionStart, box.selectionEnd, text);
    box.value = value;
    box.setSelectionRange(caret, caret);
    box.focus();
  };
  createRoot(host).render(React.createElement(DictationButton, { settings: setup.settings, hotkey: 'Ctrl+Shift+D', holdKey: 'F4', onText }));
  box.focus();
  box.setSelectionRange(setup.caret, setup.caret);
}

test('a click starts recording the microphone, the next stops it; the upload is a 16 kHz mono WAV and the text lands at the caret', async () => {
  await venice.configure({ transcript: TRANSCRIPT });
  const context = await browser.newContext({ bypassCSP: true, permissions: ['microphone'] });
  // The page lives on the fake's origin, which plays the web deployment: uploads go to its /api/transcribe.
  const address = `${venice.base}/e2e/dictation`;
  await context.route(address, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>dictation</title><body></body>' }));
  const page = await context.newPage();
  try {
    await page.goto(address);
    await injectProbeInBrowser(page);
    await page.evaluate(mountDictation, { hosts: { venice: venice.base }, settings: { apiKey: 'vk-dictation' }, text: 'Status: — more later', caret: 7 });
    const mic = page.getByRole('button', { name: 'Dictate' });
    await mic.click(); // a short press: recording goes on after the release
    await waitFor(async () => (await mic.getAttribute('aria-pressed')) === 'true', { what: 'recording' });
    await page.waitForTimeout(2500);
    await mic.click();
    const box = page.locator('textarea');
    await waitFor(async () => (await box.inputValue()) !== 'Status: — more later', { what: 'the dictated text', timeout: 30000 });
    assert.equal(await box.inputValue(), `Status: ${TRANSCRIPT} — more later`);
    assert.deepEqual(await box.evaluate((b) => [b.selectionStart, b.selectionEnd, document.activeElement === b]), [26, 26, true]);
    assert.equal(await mic.getAttribute('aria-pressed'), 'false');

    const uploads = await venice.log('/api/transcribe');
    assert.equal(uploads.length, 1, 'the fast model answered, so there is one upload');
    const [upload] = uploads;
    assert.equal(upload.headers.authorization, 'Bearer vk-dictation');
    assert.deepEqual({ ...upload.body, audio: undefined }, { audio: undefined, model: 'stt-xai-v1', filename: 'speech.wav', provider: 'venice' });
    const bytes = Buffer.from(upload.body.audio, 'base64');
    const wav = describeWav(bytes);
    assert.deepEqual([wav.valid, wav.format, wav.channels, wav.sampleRate, wav.bitsPerSample], [true, 1, 1, 16000, 16], JSON.stringify(wav));
    // Up to the two and a half seconds between the clicks (the microphone takes a moment to open), and sound, not silence.
    assert.ok(wav.samples >= 0.25 * 16000 && wav.samples <= 6 * 16000, `${wav.samples} samples`);
    let sum = 0;
    for (let i = 0; i < wav.samples; i++) sum += bytes.readInt16LE(44 + 2 * i) ** 2;
    const rms = Math.sqrt(sum / wav.samples) / 32768;
    assert.ok(rms > 0.01, `level ${rms}`);
  } finally {
    await context.close();
  }
});
