// The label sheets of labels.vexa in a real browser: opened from the book list's 打印标签 with
// the list's filter, every barcode read back by zbarimg (Debian's zbar-tools) from a screenshot
// of the page and from the printed PDF (Chromium's own, rendered by pdftoppm), each label of the
// A4 sheet's size. With RB_SHOTS set to a folder, the test also leaves screenshots there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { addBook, openAdmin, useAdminSite } from './admin.mjs';
import { shoot } from './support.mjs';

useAdminSite();

// 30 books the filter "员工" finds (two sheets of 3 × 8), with leading zeros and a name that
// needs escaping, and one it leaves out.
const BOOKS = Array.from({ length: 30 }, (_, i) => ({
  cid: String(i === 0 ? 310244532 : 1000 + i * 7919).padStart(10, '0'),
  name: i === 1 ? '员工<b>&"甲"' : `员工${i}`,
}));

// The numbers zbarimg reads from the images `files`, sorted; every one must be a Code 128.
function decode(files) {
  let out = '';
  try {
    out = execFileSync('zbarimg', ['--quiet', ...files], { encoding: 'utf8' });
  } catch (error) {
    out = error.stdout ?? '';  // exit status 4: an image without a barcode
  }
  const lines = out.split('\n').filter(Boolean);
  for (const line of lines) assert.match(line, /^CODE-128:/);
  return lines.map((line) => line.slice('CODE-128:'.length)).sort();
}

async function openLabels() {
  for (const book of BOOKS) addBook(book);
  addBook({ cid: '0000000777', name: '他人' });
  const admin = await openAdmin('/adminusers.vexa?keywords=' + encodeURIComponent('员工'), {
    viewport: { width: 1280, height: 900 },
  });
  const [labels] = await Promise.all([
    admin.context.waitForEvent('page'),
    admin.page.click('a:has-text("打印标签")'),
  ]);
  await labels.waitForSelector('html.labels-drawn');
  return { ...admin, labels };
}

test('labels of the filtered books, each barcode read back from a screenshot and from the printed PDF', async () => {
  const { context, labels } = await openLabels();
  const folder = mkdtempSync(path.join(tmpdir(), 'rb-labels-'));
  try {
    const expected = BOOKS.map((b) => b.cid).sort();
    // What the page shows: the number in digits and the name as typed, per label.
    const shown = await labels.$$eval('.label', (all) =>
      all.map((l) => ({ cid: l.querySelector('.label-cid').textContent, name: l.querySelector('.label-name').textContent })));
    assert.deepEqual(shown.map((l) => l.cid).sort(), expected);
    assert.ok(shown.some((l) => l.name === '员工<b>&"甲"'));
    assert.equal(await labels.locator('.label-nobarcode').count(), 0);

    // Each label as large as the 3 × 8 sheet's (70 mm × 37 mm at 96 px to the inch).
    const box = await labels.locator('.label').first().boundingBox();
    assert.ok(Math.abs(box.width - (70 / 25.4) * 96) < 1, `width ${box.width}`);
    assert.ok(Math.abs(box.height - (37 / 25.4) * 96) < 1, `height ${box.height}`);
    assert.equal(await labels.locator('.sheet').count(), 2);

    const screenshot = path.join(folder, 'labels.png');
    await labels.screenshot({ path: screenshot, fullPage: true });
    await shoot(labels, 'labels');
    assert.deepEqual(decode([screenshot]), expected);

    const pdf = path.join(folder, 'labels.pdf');
    writeFileSync(pdf, await labels.pdf({ preferCSSPageSize: true, printBackground: true }));
    const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
    assert.match(info, /Pages:\s+2\n/);
    assert.match(info, /Page size:\s+59[45](\.\d+)? x 841\.\d+ pts \(A4\)/);
    execFileSync('pdftoppm', ['-r', '200', '-png', pdf, path.join(folder, 'printed')]);
    const pages = readdirSync(folder).filter((f) => f.startsWith('printed')).map((f) => path.join(folder, f));
    assert.equal(pages.length, 2);
    assert.deepEqual(decode(pages), expected);
  } finally {
    rmSync(folder, { recursive: true, force: true });
    await context.close();
  }
});
