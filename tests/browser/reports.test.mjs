// The report's filters, CSV and workbook downloads, activity picture and overdue books in a real
// browser: the filter form and its links, the downloads through the buttons (the browser's
// download event, the CSV's bytes, the workbook's cells as openpyxl reads them), the chart's bars against the fixture's counts, the overdue rows of the
// list, the print layout and the workspace's note on an overdue book. With RB_SHOTS set to a
// folder, the test also leaves screenshots there.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  addLogEvents, launchBrowser, shoot, signInOperator, sqlText, startServer, watchedPage, operatorDigest,
} from './support.mjs';

const OPERATOR = { cid: '0000000001', name: '王五', password: 'secret-1' };
const DESKTOP = { width: 1280, height: 900 };
const BOM = Buffer.from([0xef, 0xbb, 0xbf]);

let server;
let browser;

// The local date `days` before today, as "YYYY-MM-DD".
function daysAgo(days) {
  const d = new Date();
  d.setHours(12, 0, 0, 0);
  d.setDate(d.getDate() - days);
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

// Lendings and returns per day of the fixture, days back from today: 40 is outside the chart.
const ACTIVITY = [
  { days: 1, lendings: 3, returns: 1 },
  { days: 4, lendings: 1, returns: 2 },
  { days: 12, lendings: 36, returns: 0 },
  { days: 29, lendings: 0, returns: 1 },
  { days: 40, lendings: 2, returns: 2 },
];


const signIn = (page) => signInOperator(page, server, OPERATOR);

// The problems of a page apart from the download requests, which Chromium ends as aborted
// navigations once the download has taken the response over.
const notDownloads = (problems) => problems.filter((p) => !/format=(csv|xlsx)/.test(p));

// The download that clicking `selector` starts: its suggested name, its bytes and where it is.
async function download(page, selector) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  const where = await file.path();
  return { name: file.suggestedFilename(), bytes: readFileSync(where), path: where };
}

// The rows of the workbook at `file` as openpyxl (Debian's python3-openpyxl) reads them, an empty
// cell as ""; every filled cell must be a text cell. openpyxl goes by the name's extension, which
// the browser's download file lacks.
function workbookRows(file) {
  const reader = fileURLToPath(new URL('../http/xlsxcells.py', import.meta.url));
  const folder = mkdtempSync(path.join(tmpdir(), 'rb-workbook-'));
  let sheets;
  try {
    copyFileSync(file, path.join(folder, 'download.xlsx'));
    ({ sheets } = JSON.parse(
      execFileSync('/usr/bin/python3', [reader, path.join(folder, 'download.xlsx')], { encoding: 'utf8' })));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  assert.equal(sheets.length, 1);
  assert.equal(sheets[0].freeze, 'A2');
  return sheets[0].rows.map((row) =>
    row.map((cell) => {
      if (cell === null) return '';
      assert.deepEqual([cell[0], typeof cell[1]], ['s', 'string']);
      return cell[1];
    }));
}

before(async () => {
  // The settings of the starter webserver.ini.
  server = await startServer({ ini: 'overduedays=30\nreports=1\n' });
  server.sql(`INSERT INTO Operators (CID, Name, Password) VALUES (${sqlText(OPERATOR.cid)}, ${sqlText(OPERATOR.name)}, ${sqlText(operatorDigest(OPERATOR.cid, OPERATOR.password))})`);
  // Books: two overdue (40 and 31 days out), one at exactly 30 days, one lent yesterday, one on
  // the shelf.
  const books = [
    ['1000000001', '周一', `${daysAgo(40)} 09:00:00`],
    ['1000000002', '吴二', `${daysAgo(31)} 09:00:00`],
    ['1000000003', '郑三', `${daysAgo(30)} 09:00:00`],
    ['1000000004', '冯四', `${daysAgo(1)} 09:00:00`],
    ['1000000005', '陈五', null],
  ];
  server.sql(
    'INSERT INTO UsrList (CID, RID, Name, Mobile, TimeBorrow, BorrowReason) VALUES ' +
      books
        .map(([cid, name, time]) => `(${sqlText(cid)}, 'rid', ${sqlText(name)}, '13800000000', ${time ? sqlText(time) : 'NULL'}, ${time ? "'补充训练'" : 'NULL'})`)
        .join(','),
  );
  const events = [];
  let n = 0;
  for (const { days, lendings, returns } of ACTIVITY) {
    for (const [count, operation] of [[lendings, '借出'], [returns, '归还']]) {
      for (let i = 0; i < count; i++) {
        n++;
        // The 36 lendings of day 12 are of "=冯四", a name that would be a formula.
        const name = days === 12 ? '=冯四' : '周一';
        const time = `${daysAgo(days)} ${String(8 + (n % 10)).padStart(2, '0')}:00:00`;
        const reason = operation === '借出' ? '补充训练' : null;
        events.push({ cidBook: '1000000001', nameBook: name, operation, time, reason });
      }
    }
  }
  addLogEvents(server, events);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('the report draws the fixture, filters through its form across pages and downloads CSV', async () => {
  const { context, page, problems } = await watchedPage(browser, DESKTOP);
  await signIn(page);
  await page.goto(server.url('/operationlog.vexa'));

  // One pair of bars per day of the last 30; each bar's count and height follow the fixture.
  const drawn = await page.locator('svg.activity-chart g.bars rect').evaluateAll((rects) =>
    rects.map((r) => ({
      cls: r.getAttribute('class'),
      day: r.dataset.day,
      count: Number(r.dataset.count),
      height: r.getBoundingClientRect().height,
    })),
  );
  assert.equal(drawn.length, 60);
  const expected = new Map();
  for (const { days, lendings, returns } of ACTIVITY) {
    if (days < 30) {
      expected.set(`bar-lend ${daysAgo(days)}`, lendings);
      expected.set(`bar-return ${daysAgo(days)}`, returns);
    }
  }
  const unit = drawn.find((b) => b.count === 36).height / 36;
  assert.ok(unit > 0);
  for (const bar of drawn) {
    assert.equal(bar.count, expected.get(`${bar.cls} ${bar.day}`) ?? 0, `${bar.cls} ${bar.day}`);
    assert.ok(Math.abs(bar.height - bar.count * unit) < 0.5, `${bar.cls} ${bar.day} is ${bar.height} high`);
  }
  assert.equal(await page.locator('.figure-lendings').innerText(), '40');
  assert.equal(await page.locator('.figure-returns').innerText(), '4');
  assert.equal(await page.locator('.figure-lent').innerText(), '4');
  assert.equal(await page.locator('.figure-overdue').innerText(), '2');
  await shoot(page, 'operationlog-activity');

  // The form: a range, the event and a keyword: the 36 lendings of "=冯四", two pages.
  await page.fill('.report-filter input[name=from]', daysAgo(20));
  await page.fill('.report-filter input[name=to]', daysAgo(0));
  await page.selectOption('.report-filter select[name=op]', '借出');
  await page.fill('.report-filter input[name=keywords]', '冯四');
  await Promise.all([page.waitForURL(/keywords=/), page.click('.report-filter button[type=submit]')]);
  const query = new URL(page.url()).searchParams;
  assert.deepEqual(
    [query.get('from'), query.get('to'), query.get('op'), query.get('keywords'), query.get('page')],
    [daysAgo(20), daysAgo(0), '借出', '冯四', null],
  );
  assert.equal(await page.locator('tbody tr').count(), 30);
  assert.equal(await page.locator('.xl3.text-right .button').innerText(), '第1页/共2页');
  assert.equal(await page.locator('.report-caption').innerText(), `${daysAgo(20)} 至 ${daysAgo(0)} · 借出 · 关键字：冯四`);
  await shoot(page, 'operationlog-filtered');

  // The next page keeps the filter, and so does the go-to form.
  await Promise.all([page.waitForURL(/page=2$/), page.click('a.button:has-text("下一页")')]);
  assert.equal(await page.locator('tbody tr').count(), 6);
  assert.equal(await page.inputValue('.report-filter input[name=keywords]'), '冯四');
  assert.equal(await page.inputValue('.report-filter select[name=op]'), '借出');
  await page.fill('input[name=page]', '1');
  await Promise.all([page.waitForURL(/page=1$/), page.click('button[type=submit]:has-text("转到")')]);
  assert.equal(new URL(page.url()).searchParams.get('keywords'), '冯四');
  assert.equal(await page.locator('tbody tr').count(), 30);

  // The download: every matching row, not one page, with the mark, the guard and CR LF.
  const csv = await download(page, '.report-filter a:has-text("导出CSV")');
  assert.match(csv.name, /^operationlog-\d{4}-\d{2}-\d{2}\.csv$/);
  assert.deepEqual(csv.bytes.subarray(0, 3), BOM);
  const text = csv.bytes.subarray(3).toString('utf8');
  assert.ok(text.startsWith('"记录号","操作时间","记录簿编号","记录簿","事件",'), text.slice(0, 80));
  const lines = text.split('\r\n');
  assert.equal(lines.at(-1), '');
  assert.equal(lines.length, 1 + 36 + 1);
  assert.ok(lines.slice(1, -1).every((line) => line.includes(`,"'=冯四","借出",`)), lines[1]);

  // Printed: the filtered table with its caption, without the tools.
  await page.emulateMedia({ media: 'print' });
  assert.equal(await page.locator('.report-tools').isVisible(), false);
  assert.equal(await page.locator('.report-caption').isVisible(), true);
  assert.equal(await page.locator('table').isVisible(), true);
  await page.emulateMedia({ media: 'screen' });

  // A date the browser's picker cannot produce, typed into the address: a message, not a failure.
  await page.goto(server.url('/operationlog.vexa?from=2024-02-30'));
  assert.equal(await page.locator('.report-error').innerText(), '日期“2024-02-30”无效，请按 YYYY-MM-DD 填写');
  assert.equal(await page.locator('tbody tr').count(), 0);
  assert.deepEqual(notDownloads(problems), []);
  await context.close();
});

test('the list marks overdue books in words, filters them and downloads its CSV and workbook', async () => {
  const { context, page, problems } = await watchedPage(browser, DESKTOP);
  await signIn(page);
  await page.goto(server.url('/viewbooks.vexa'));
  const overdue = await page.locator('tbody tr.overdue td[data-title=记录簿编号]').allInnerTexts();
  assert.deepEqual(overdue, ['1000000002', '1000000001']);
  // The mark is the style sheet's: a warning sign and "超期" after the lending time.
  const mark = await page
    .locator('tbody tr.overdue td[data-title=借出时间]')
    .first()
    .evaluate((td) => getComputedStyle(td, '::after').content);
  assert.equal(mark, '"\uf071 超期"');
  const plain = await page
    .locator('tbody tr:not(.overdue) td[data-title=借出时间]')
    .first()
    .evaluate((td) => getComputedStyle(td, '::after').content);
  assert.equal(plain, 'none');
  await shoot(page, 'viewbooks-overdue');

  await page.check('#search input[name=overdue]');
  await Promise.all([page.waitForURL(/overdue=1/), page.click('#search button[type=submit]')]);
  assert.equal(await page.locator('tbody tr').count(), 2);
  assert.equal(await page.isChecked('#search input[name=overdue]'), true);
  // Who holds each overdue book, since when, and the borrower's phone where one is stored.
  assert.deepEqual(await page.locator('tbody td[data-title=借出人]').allInnerTexts(), ['\u00a0', '钱九 (0000000009)']);
  assert.deepEqual(await page.locator('tbody td[data-title=借出天数]').allInnerTexts(), ['31', '40']);
  await shoot(page, 'viewbooks-overdue-only');

  const csv = await download(page, 'a:has-text("导出CSV")');
  assert.match(csv.name, /^viewbooks-\d{4}-\d{2}-\d{2}\.csv$/);
  assert.deepEqual(csv.bytes.subarray(0, 3), BOM);
  const lines = csv.bytes.subarray(3).toString('utf8').split('\r\n');
  assert.deepEqual(lines, [
    '"姓名","记录簿编号","借出时间","借出事由","借出天数","超期","借出人员工号","借出人姓名","借出人电话"',
    `"吴二","1000000002","${daysAgo(31)} 09:00:00","补充训练","31","是","","",""`,
    `"周一","1000000001","${daysAgo(40)} 09:00:00","补充训练","40","是","0000000009","钱九",""`,
    '',
  ]);
  // The workbook beside it: the same rows, leading zeros kept, every cell text.
  const workbook = await download(page, 'a:has-text("导出Excel")');
  assert.match(workbook.name, /^viewbooks-\d{4}-\d{2}-\d{2}\.xlsx$/);
  assert.deepEqual(
    workbookRows(workbook.path),
    lines.slice(0, -1).map((line) => line.slice(1, -1).split('","')),
  );

  await page.emulateMedia({ media: 'print' });
  assert.equal(await page.locator('tbody tr.overdue').first().isVisible(), true);
  await page.emulateMedia({ media: 'screen' });
  assert.deepEqual(notDownloads(problems), []);
  await context.close();
});

test('the workspace tells in return mode how long an overdue book has been out', async () => {
  const { context, page, problems } = await watchedPage(browser, DESKTOP);
  await signIn(page);
  await page.keyboard.press('F3');
  await page.fill('#bookid', '1000000002');
  await page.locator('#btn_return').waitFor({ state: 'visible' });
  await page.locator('#overdue_note').waitFor({ state: 'visible' });
  assert.equal(await page.locator('#overdue_note').innerText(), '已借出 31 天，超过 30 天期限');
  await shoot(page, 'workspace-overdue');

  // At exactly the limit there is no note; another number takes the note away.
  await page.fill('#bookid', '1000000003');
  await page.locator('#btn_return').waitFor({ state: 'visible' });
  await page.waitForLoadState('networkidle');
  assert.equal(await page.locator('#overdue_note').isVisible(), false);
  // Emptied first: a book in the form is looked up again in the new mode.
  await page.fill('#bookid', '');
  await page.keyboard.press('F2');
  await page.fill('#bookid', '1000000005');
  await page.locator('#btn_borrow').waitFor({ state: 'visible' });
  assert.equal(await page.locator('#overdue_note').isVisible(), false);
  assert.deepEqual(problems, []);
  await context.close();
});

test('the report shows book and borrower numbers beside the names and wraps no time, number or event, on screen, on a phone and printed', async () => {
  for (const viewport of [DESKTOP, { width: 390, height: 844 }]) {
    const { context, page, problems } = await watchedPage(browser, viewport);
    await signIn(page);
    await page.goto(server.url('/operationlog.vexa'));
    assert.deepEqual(await page.locator('.report-table thead th').allInnerTexts(), [
      '记录号', '操作时间', '记录簿编号', '记录簿', '事件', '经手人', '借出人员工号', '借出人', '借出事由',
    ]);
    const numbers = await page.locator('.report-table tbody tr').evaluateAll((rows) =>
      rows.map((tr) => [tr.children[2].textContent, tr.children[6].textContent]),
    );
    assert.ok(numbers.length > 0 && numbers.every((pair) => pair.every((n) => /^\d{10}$/.test(n))), numbers[0]);
    for (const media of ['screen', 'print']) {
      await page.emulateMedia({ media });
      // Cells of the time, the two numbers and the event whose text takes more than one line.
      const wrapped = await page.evaluate(() =>
        [...document.querySelectorAll('.report-table tbody tr')].flatMap((tr) =>
          [1, 2, 4, 6]
            .map((column) => tr.children[column])
            .filter((td) => {
              const range = document.createRange();
              range.selectNodeContents(td);
              return range.getClientRects().length > 1;
            })
            .map((td) => td.textContent),
        ),
      );
      assert.deepEqual(wrapped, [], `${viewport.width} ${media}`);
    }
    // Printed, the sheet ends with the time it was printed and a line for the signature.
    assert.match(
      await page.locator('.report-signoff').innerText(),
      /^打印时间：\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\s*审核人：_+$/,
    );
    await page.emulateMedia({ media: 'screen' });
    assert.equal(await page.locator('.report-signoff').isVisible(), false);
    assert.deepEqual(problems, []);
    await context.close();
  }
});
