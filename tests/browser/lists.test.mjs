// The record-book list, a book's history and the operation log report in a real browser: the way
// there from the workspace menu, search and paging by the page's own links and forms, the windows
// the history and report buttons open, the narrow-screen cells and the report's print layout.
// With RB_SHOTS set to a folder, the test also leaves screenshots and the report's print preview
// (A4 PDF) there for people to look at.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import {
  addLogEvents, launchBrowser, shoot, shotsFolder, signInOperator, sqlText, startServer, watchedPage, operatorDigest,
} from './support.mjs';

const OPERATOR = { cid: '0000000001', name: '王五', password: 'secret-1' };
const DESKTOP = { width: 1280, height: 800 };
const PHONE = { width: 375, height: 740 };

let server;
let browser;


const signIn = (page) => signInOperator(page, server, OPERATOR);

before(async () => {
  server = await startServer();
  server.sql(`INSERT INTO Operators (CID, Name, Password) VALUES (${sqlText(OPERATOR.cid)}, ${sqlText(OPERATOR.name)}, ${sqlText(operatorDigest(OPERATOR.cid, OPERATOR.password))})`);
  // 31 books: 12 of them lent out, one returned, the rest never lent; one with a name to search.
  const books = [];
  for (let i = 1; i <= 31; i++) {
    const cid = String(1000000000 + i);
    const lent = i <= 12 ? sqlText(`2024-03-${String(i).padStart(2, '0')} 09:30:00`) : i === 13 ? "''" : 'NULL';
    const reason = i <= 12 ? sqlText(i % 2 ? '定期复训检查' : '补充训练') : i === 13 ? "''" : 'NULL';
    const name = i === 5 ? '张&三' : `员工${i}`;
    books.push(`(${sqlText(cid)}, 'rid', ${sqlText(name)}, '13800000000', ${lent}, ${reason})`);
  }
  server.sql(`INSERT INTO UsrList (CID, RID, Name, Mobile, TimeBorrow, BorrowReason) VALUES ${books.join(',')}`);
  // 21 events of book 1000000005 and 40 of others, oldest first.
  const events = [];
  for (let i = 1; i <= 61; i++) {
    const cid = i <= 21 ? '1000000005' : String(1000000100 + i);
    const lending = i % 2 === 1;
    const time = `2024-03-${String(1 + Math.floor(i / 24)).padStart(2, '0')} ${String(i % 24).padStart(2, '0')}:00:00`;
    events.push({
      cidBook: cid,
      nameBook: i <= 21 ? '张&三' : `员工${i}`,
      operation: lending ? '借出' : '归还',
      time,
      reason: lending ? '定期复训检查' : null,
    });
  }
  addLogEvents(server, events);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('the menu leads to the list, which pages, searches and opens history and report windows', async () => {
  const { context, page, problems } = await watchedPage(browser, DESKTOP);
  await signIn(page);
  await Promise.all([page.waitForURL(/\/viewbooks\.vexa$/), page.click('text=记录查看')]);
  assert.equal(await page.title(), '记录簿借出记录 - 记录簿借还系统');
  assert.equal(await page.locator('.nav li.active').innerText(), '记录查看');
  assert.equal(await page.locator('tbody tr').count(), 15);
  assert.equal(await page.locator('tbody tr').first().locator('td').nth(2).innerText(), '2024-03-12 09:30:00');
  assert.equal(await page.locator('.panel-foot .text-right .button').innerText(), '第1页/共3页');
  await shoot(page, 'viewbooks-desktop');

  await Promise.all([page.waitForURL(/page=2$/), page.click('a.button:has-text("下一页")')]);
  assert.equal(await page.locator('.panel-foot .text-right .button').innerText(), '第2页/共3页');
  // Page 2 holds the returned book and never-lent ones: "未借出" for the time.
  assert.match(await page.locator('tbody').innerText(), /未借出/);
  await Promise.all([page.waitForURL(/page=3$/), page.click('a.button:has-text("下一页")')]);
  assert.equal(await page.locator('tbody tr').count(), 1);
  assert.equal(await page.locator('button.button:has-text("下一页")').isDisabled(), true);

  // The search box sends the keyword and starts again at page 1; the keyword stays in the box.
  await page.fill('#search input[name=keywords]', '张&三');
  await Promise.all([page.waitForURL(/keywords=/), page.click('#search button[type=submit]')]);
  assert.equal(new URL(page.url()).searchParams.get('keywords'), '张&三');
  assert.equal(new URL(page.url()).searchParams.get('page'), null);
  assert.equal(await page.inputValue('#search input[name=keywords]'), '张&三');
  assert.equal(await page.locator('tbody tr').count(), 1);
  assert.equal(await page.locator('td[data-title=姓名]').innerText(), '张&三');

  // The history opens in a new window, newest event first, 20 to a page.
  const [history] = await Promise.all([
    context.waitForEvent('page'),
    page.click('a.button-little:has-text("借还纪录")'),
  ]);
  await history.waitForLoadState();
  assert.equal(new URL(history.url()).searchParams.get('cid'), '1000000005');
  assert.equal(await history.title(), '记录簿借还明细 - 记录簿借还系统');
  assert.equal(await history.locator('.panel-head strong').innerText(), '记录簿编号：1000000005\u3000记录簿姓名：张&三');
  assert.equal(await history.locator('.panel-head a').getAttribute('href'), 'viewbooks.vexa');
  assert.equal(await history.locator('tbody tr').count(), 20);
  assert.equal(await history.locator('tbody tr').first().locator('td').first().innerText(), '2024-03-01 21:00:00');
  const box = await history.locator('.panel').boundingBox();
  assert.ok(Math.abs(box.width - 450) <= 1 && Math.abs(box.x + box.width / 2 - DESKTOP.width / 2) <= 1, JSON.stringify(box));
  await shoot(history, 'viewdetail-desktop');
  await Promise.all([history.waitForURL(/page=2$/), history.click('a.button:has-text("下一页")')]);
  assert.equal(await history.locator('tbody tr').count(), 1);

  // The report opens in a new window too.
  const [report] = await Promise.all([context.waitForEvent('page'), page.click('text=报表打印')]);
  await report.waitForLoadState();
  assert.match(report.url(), /\/operationlog\.vexa$/);
  assert.equal(await report.locator('tbody tr').count(), 30);
  assert.deepEqual(problems, []);
  await context.close();
});

test('the report goes to a typed page and prints without its paging controls', async () => {
  const { context, page, problems } = await watchedPage(browser, DESKTOP);
  await signIn(page);
  await page.goto(server.url('/operationlog.vexa'));
  assert.equal(await page.locator('tbody tr').first().locator('td').first().innerText(), '61');
  // The report takes the window's width up to 1200 px, less its 8 px margins.
  const column = await page.locator('.panel').boundingBox();
  assert.equal(Math.round(column.width), 1184);
  await shoot(page, 'operationlog-desktop');

  for (const [typed, shown, first] of [['2.5', '3', '1'], ['', '1', '61'], ['-1', '1', '61'], ['9', '3', '1'], ['2', '2', '31']]) {
    await page.fill('input[name=page]', typed);
    await Promise.all([
      page.waitForURL((url) => url.search === `?page=${encodeURIComponent(typed)}`),
      page.click('button[type=submit]:has-text("转到")'),
    ]);
    assert.equal(await page.inputValue('input[name=page]'), shown, `typed ${typed}`);
    assert.equal(await page.locator('.xl3.text-right .button').innerText(), `第${shown}页/共3页`);
    assert.equal(await page.locator('tbody tr').first().locator('td').first().innerText(), first);
  }
  // "页码:" is a label: clicking it goes nowhere.
  const before = page.url();
  await page.click('button:has-text("页码:")');
  assert.equal(page.url(), before);

  await page.emulateMedia({ media: 'print' });
  assert.equal(await page.locator('.panel-foot').isVisible(), false);
  assert.equal(await page.locator('table').isVisible(), true);
  assert.equal(await page.locator('.panel-head').innerText(), '记录簿借还记录');
  const shots = shotsFolder();
  if (shots) {
    await page.goto(server.url('/operationlog.vexa'));
    await page.pdf({ path: path.join(shots, 'operationlog-print.pdf'), format: 'A4', printBackground: true });
  }
  await page.emulateMedia({ media: 'screen' });
  assert.equal(await page.locator('.panel-foot').isVisible(), true);
  assert.deepEqual(problems, []);
  await context.close();
});

test('on a phone the cells stack under their column titles', async () => {
  const { context, page, problems } = await watchedPage(browser, PHONE);
  await signIn(page);
  for (const [target, name] of [
    ['/viewbooks.vexa', 'viewbooks-phone'],
    ['/viewdetail.vexa?cid=1000000005', 'viewdetail-phone'],
    ['/operationlog.vexa', 'operationlog-phone'],
  ]) {
    await page.goto(server.url(target));
    await shoot(page, name);
    // Nothing wider than the screen.
    assert.ok((await page.evaluate(() => document.documentElement.scrollWidth)) <= PHONE.width, target);
  }
  await page.goto(server.url('/viewbooks.vexa'));
  const cell = page.locator('td[data-title=借出时间]').first();
  const title = await cell.evaluate((td) => getComputedStyle(td, '::before').content);
  assert.equal(title, '"借出时间"');
  assert.equal(await page.locator('thead').isVisible(), false);
  // The menu folds behind its button.
  assert.equal(await page.locator('#navbar1').isVisible(), false);
  assert.deepEqual(problems, []);
  await context.close();
});
