// The Library shelf's PDF conversion in the real shell, where pdf.js runs in
// the shell's own Chromium: a generated two-column report is laid out from its
// text layer with no provider request; a 13-page blank scan goes to the fake
// Venice's six-image model as requests of 6, 6 and 1 pages; a failing request
// leaves its comment and the note names its pages; Cancel while rendering
// saves nothing and sends nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { waitFor } from '../harness/display.mjs';
import { startChatShell } from '../harness/chat-shell.mjs';

const SIX_IMAGE_MODEL = 'z-ai-glm-5v-turbo';
const HEADER = 'Quarterly Review Running Head';

let shell, page, seam, venice;

before(async () => {
  shell = await startChatShell('library', {
    provider: false,
    venice: true,
    setup: `await workspace.setSetting('apiKey', 'venice-e2e-key'); await workspace.setSetting('autoChatTitles', false);`,
  });
  ({ page, seam, venice } = shell);
  await seam(`workspace.switchMainView('artifacts');`);
  await waitFor(() => page.evaluate('!!document.querySelector(".library-page")'), { what: 'the artifacts page' });
});

after(() => shell?.stop());

async function reportPdf() {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  for (let p = 1; p <= 5; p += 1) {
    const page = pdf.addPage([612, 792]);
    page.drawText(HEADER, { x: 50, y: 750, size: 9, font });
    if (p === 1) page.drawText('Annual Report', { x: 50, y: 700, size: 24, font });
    for (let k = 0; k < 22; k += 1) {
      const y = 660 - k * 26;
      page.drawText(`Left p${p} r${k} the body text runs on here`, { x: 50, y, size: 11, font });
      page.drawText(`Right p${p} r${k} the body text runs on here`, { x: 320, y, size: 11, font });
    }
    page.drawText(`– ${p} –`, { x: 290, y: 30, size: 9, font });
  }
  return pdf.save();
}

async function blankPdf(pages) {
  const pdf = await PDFDocument.create();
  for (let p = 0; p < pages; p += 1) pdf.addPage([300, 400]);
  return pdf.save();
}

const shelf = () => seam(`return (workspace.state.conversations.find((c) => c.library)?.artifacts ?? []).map((a) => ({ name: a.name, content: a.content, scope: a.scope }));`);
const completions = async () => (await venice.log()).filter((r) => r.path.endsWith('/chat/completions'));
const imageCounts = (requests) => requests.map((r) => r.body.messages[0].content.filter((part) => part.type === 'image_url').length).sort((a, b) => b - a);

/** Picks the model and hands the file to the page's PDF picker as a user's choice does. */
async function choosePdf(name, bytes, { model = SIX_IMAGE_MODEL, cancelOn } = {}) {
  if (!(await page.evaluate('!!document.querySelector(".library-pdf")'))) {
    await page.click(`[...document.querySelectorAll('button')].find((b) => b.textContent.includes('Convert artifact'))`, 'Convert artifact');
  }
  await waitFor(() => page.evaluate('!!document.querySelector(".library-pdf input[type=file]")'), { what: 'the PDF panel' });
  await page.evaluate(`(() => {
    const select = document.querySelector('.library-pdf select');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, ${JSON.stringify(model)});
    select.dispatchEvent(new Event('change', { bubbles: true }));
  })()`);
  await page.evaluate(`(() => {
    const bytes = Uint8Array.from(atob(${JSON.stringify(Buffer.from(bytes).toString('base64'))}), (c) => c.charCodeAt(0));
    const input = document.querySelector('.library-pdf input[type=file]');
    const cancelOn = ${JSON.stringify(cancelOn ?? null)};
    if (cancelOn) {
      // Cancel the moment the progress text shows pages rendering (a fast render can show 2/ before the first look).
      const watch = new MutationObserver(() => {
        if (!document.querySelector('.library-file')?.textContent.startsWith(cancelOn)) return;
        watch.disconnect();
        [...document.querySelectorAll('button')].find((b) => b.textContent === 'Cancel import').click();
      });
      watch.observe(document.querySelector('.library-pdf'), { subtree: true, childList: true, characterData: true });
    }
    const data = new DataTransfer();
    data.items.add(new File([bytes], ${JSON.stringify(name)}, { type: 'application/pdf' }));
    input.files = data.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  })()`);
}

const idle = () => waitFor(() => page.evaluate(`document.querySelector('.library-file')?.textContent === '⇪ Choose a PDF…'`), { what: 'the import to end', timeout: 60000 });

test('a two-column report with a text layer becomes the shelf document "Report" without any provider request', async () => {
  await choosePdf('Report.PDF', await reportPdf());
  const [doc] = await waitFor(async () => ((await shelf()).length === 1 ? shelf() : undefined), { what: 'the digested report', timeout: 60000 });
  assert.equal(doc.name, 'Report');
  assert.equal(doc.scope, 'ondemand');
  assert.match(doc.content, /^<!-- digested from Report\.PDF — text layer — extracted directly, no AI cost · 5 pages, 1 headings, /);
  assert.ok(doc.content.includes('# Annual Report'), doc.content.slice(0, 300));
  assert.ok(doc.content.indexOf('Left p1 r21') < doc.content.indexOf('Right p1 r0'), 'the left column comes first');
  assert.ok(!doc.content.includes(HEADER), 'the running head is dropped');
  assert.ok(!/– \d –/.test(doc.content), 'the page numbers are dropped');
  assert.deepEqual(await completions(), []);
  await idle();
});

test('a 13-page scan goes out as requests of 6, 6 and 1 pages', async () => {
  await venice.reset();
  const before = (await shelf()).length;
  await choosePdf('scan.pdf', await blankPdf(13));
  const docs = await waitFor(async () => ((await shelf()).length > before ? shelf() : undefined), { what: 'the transcribed scan', timeout: 90000 });
  assert.deepEqual(imageCounts(await completions()), [6, 6, 1]);
  const doc = docs.at(-1);
  assert.equal(doc.name, 'scan');
  assert.match(doc.content, /^<!-- digested from scan\.pdf — 13\/13 pages via GLM 5V Turbo -->/);
  await idle();
});

test('a failing request leaves its comment and the note names its pages', async () => {
  await venice.reset();
  await venice.configure({ failNext: [{ path: '/api/v1/chat/completions', status: 500, times: 1 }] });
  const before = (await shelf()).length;
  await choosePdf('failing.pdf', await blankPdf(13));
  const docs = await waitFor(async () => ((await shelf()).length > before ? shelf() : undefined), { what: 'the partly transcribed scan', timeout: 90000 });
  const [first] = await completions();
  const [, a, b] = /pages? (\d+)(?:–(\d+))?/.exec(first.body.messages[0].content.find((p) => p.type === 'text').text);
  const pages = Array.from({ length: Number(b ?? a) - Number(a) + 1 }, (_, i) => Number(a) + i);
  const doc = docs.at(-1);
  assert.ok(doc.content.includes(`${13 - pages.length}/13 pages via GLM 5V Turbo`), doc.content.slice(0, 200));
  assert.ok(doc.content.includes(`${pages.length} page${pages.length === 1 ? '' : 's'} failed: ${pages.join(', ')}`), doc.content.slice(0, 200));
  assert.ok(doc.content.includes(`<!-- pages ${pages[0]}–${pages.at(-1)}: transcription failed — `), doc.content);
  await idle();
});

test('Cancel while the pages render saves nothing and sends nothing', async () => {
  await venice.reset();
  const before = (await shelf()).length;
  await choosePdf('long.pdf', await blankPdf(60), { cancelOn: 'Rendering pages…' });
  await waitFor(async () => (await page.evaluate('document.body.innerText')).includes('PDF digest failed: cancelled'), { what: 'the cancelled digest', timeout: 60000 });
  await idle();
  assert.equal((await shelf()).length, before);
  assert.deepEqual(await completions(), []);
});
