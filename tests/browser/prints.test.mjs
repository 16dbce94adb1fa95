// The print views in a real browser: 打印 on the report of a 99-event month opens the print view
// of the whole month in a new window, whose sheets (printed to PDF by Chromium, rendered by
// pdftoppm and read by pdftotext) hold every record, numbered by the printed sheets; the list's
// overdue sheet the same. With RB_SHOTS set to a folder, the rendered sheets are left there.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { addLogEvents, launchBrowser, operatorDigest, shotsFolder, signInOperator, sqlText, startServer, watchedPage } from './support.mjs';

const OPERATOR = { cid: '0000000001', name: '王五', password: 'secret-1' };

let server;
let browser;
let work;

before(async () => {
  server = await startServer({ ini: 'overduedays=30\nreports=1\n' });
  server.sql(`INSERT INTO Operators (CID, Name, Password) VALUES (${sqlText(OPERATOR.cid)}, ${sqlText(OPERATOR.name)}, ${sqlText(operatorDigest(OPERATOR.cid, OPERATOR.password))})`);
  // 99 events in March 2024, one the quarter hour, and one on each side of the month.
  const events = [];
  for (let i = 1; i <= 99; i++) {
    const day = String(1 + Math.floor(i / 4)).padStart(2, '0');
    const time = `2024-03-${day} ${String(8 + (i % 4)).padStart(2, '0')}:15:00`;
    const operation = i % 2 ? '借出' : '归还';
    events.push({ cidBook: '1000000001', nameBook: `月内${i}`, operation, time, reason: i % 2 ? '补充训练' : null });
  }
  events.unshift({ cidBook: '1000000002', nameBook: '月前', operation: '借出', time: '2024-02-29 08:00:00' });
  events.push({ cidBook: '1000000002', nameBook: '月后', operation: '归还', time: '2024-04-01 08:00:00' });
  addLogEvents(server, events);
  // A book out for years, lent to 钱九 (0000000009) whose own book holds a phone.
  server.sql(
    "INSERT INTO UsrList (CID, RID, Name, Mobile, TimeBorrow, BorrowReason) VALUES " +
      "('1000000002', 'rid', '吴二', '138', '2024-02-29 08:00:00', '补充训练'), " +
      "('0000000009', 'rid', '钱九', '139-0009', NULL, NULL)",
  );
  browser = await launchBrowser();
  work = mkdtempSync(path.join(tmpdir(), 'rb-prints-'));
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

// A page whose window.print() only notes that it was asked: headless Chromium would stay in its
// print preview and refuse page.pdf().
async function watchedPrintPage() {
  const watched = await watchedPage(browser);
  await watched.context.addInitScript(() => {
    window.print = () => {
      window.printAsked = (window.printAsked ?? 0) + 1;
    };
  });
  return watched;
}

// Prints `page` to a PDF as the browser's print does (print media, the style sheet's A4 sheets),
// renders every sheet with pdftoppm and extracts its text with pdftotext; returns the sheets'
// texts and the rendered files.
async function printed(page, name) {
  const pdf = path.join(work, `${name}.pdf`);
  writeFileSync(pdf, await page.pdf({ preferCSSPageSize: true, printBackground: true }));
  execFileSync('pdftoppm', ['-r', '60', '-png', pdf, path.join(work, name)]);
  const images = readdirSync(work)
    .filter((file) => file.startsWith(`${name}-`) && file.endsWith('.png'))
    .sort()
    .map((file) => path.join(work, file));
  const text = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
  const folder = shotsFolder();
  if (folder) for (const image of images) copyFileSync(image, path.join(folder, path.basename(image)));
  return { sheets: text.split('\f').filter((sheet) => sheet.trim() !== ''), images };
}

test('打印 on the report prints every record of the month on numbered A4 sheets', async () => {
  const { context, page, problems } = await watchedPrintPage();
  await signInOperator(page, server, OPERATOR);
  await page.goto(server.url('/operationlog.vexa?from=2024-03-01&to=2024-03-31'));
  assert.equal(await page.locator('tbody tr').count(), 30);
  const [view] = await Promise.all([context.waitForEvent('page'), page.click('a:has-text("打印")')]);
  await view.waitForLoadState();
  assert.match(view.url(), /operationlog\.vexa\?from=2024-03-01&to=2024-03-31&print=1$/);
  assert.equal(await view.locator('tbody tr').count(), 99);
  assert.equal(await view.locator('.panel-foot').count(), 0);
  // The view asks the browser to print once it has loaded.
  assert.equal(await view.evaluate(() => window.printAsked), 1);

  const { sheets, images } = await printed(view, 'report');
  assert.ok(sheets.length >= 2, `${sheets.length} sheets`);
  assert.equal(images.length, sheets.length);
  for (const image of images) assert.ok(statSync(image).size > 2000, `${image} is not blank`);
  // Each sheet carries its own number of the printed sheets at its foot.
  sheets.forEach((sheet, i) => assert.match(sheet, new RegExp(`第\\s*${i + 1}\\s*页\\s*/\\s*共\\s*${sheets.length}\\s*页`)));
  const all = sheets.join('\n');
  for (let i = 1; i <= 99; i++) assert.ok(all.includes(`月内${i} `) || all.includes(`月内${i}\n`), `record 月内${i}`);
  assert.ok(!all.includes('月前') && !all.includes('月后'));
  assert.match(sheets[0], /2024-03-01 至 2024-03-31/);
  // The sign-off once, under the last record; no pager on any sheet.
  assert.equal(all.split('审核人').length - 1, 1);
  assert.match(sheets.at(-1), /审核人/);
  assert.ok(!all.includes('下一页') && !all.includes('转到'));
  assert.deepEqual(problems, []);
  await context.close();
});

test('the list prints its overdue books with borrower, days out and phone', async () => {
  const { context, page, problems } = await watchedPrintPage();
  await signInOperator(page, server, OPERATOR);
  await page.goto(server.url('/viewbooks.vexa?overdue=1'));
  const [view] = await Promise.all([context.waitForEvent('page'), page.click('a:has-text("打印超期清单")')]);
  await view.waitForLoadState();
  assert.equal(await view.locator('tbody tr').count(), 1);
  assert.equal(await view.evaluate(() => window.printAsked), 1);
  const { sheets } = await printed(view, 'overdue');
  assert.equal(sheets.length, 1);
  assert.match(sheets[0], /超期记录簿清单/);
  assert.match(sheets[0], /吴二\s+1000000002\s+钱九 \(0000000009\)\s+2024-02-29 08:00:00\s+\d+\s+139-0009/);
  assert.match(sheets[0], /审核人/);
  assert.match(sheets[0], /第\s*1\s*页\s*\/\s*共\s*1\s*页/);
  assert.ok(!sheets[0].includes('关键字'));
  assert.deepEqual(problems, []);
  await context.close();
});
