// The pages people work with, checked by axe-core in the browser with the report tools on: the
// sign-in page, the workspace (lending and return mode, so both buttons are shown), the book
// list, the report and both administration pages. No rule may find a violation of impact
// "serious" or "critical".
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { ADMIN_PASSWORD, addLogEvents, launchBrowser, signInOperator, sqlText, startServer, watchedPage, operatorDigest } from './support.mjs';

const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const OPERATOR = { cid: '0000000001', name: '王五', password: 'secret-1' };
const SHELVED = '1000000001';
const LENT = '1000000002';

let server;
let browser;

before(async () => {
  server = await startServer({ ini: 'overduedays=30\nreports=1\n' });
  server.sql(`INSERT INTO Operators (CID, Name, Password) VALUES (${sqlText(OPERATOR.cid)}, ${sqlText(OPERATOR.name)}, ${sqlText(operatorDigest(OPERATOR.cid, OPERATOR.password))})`);
  server.sql(
    'INSERT INTO UsrList (CID, RID, Name, Mobile, TimeBorrow, BorrowReason) VALUES ' +
      `(${sqlText(SHELVED)}, 'rid', '周一', '13800000000', NULL, NULL), ` +
      `(${sqlText(LENT)}, 'rid', '吴二', '13800000000', '2020-01-02 09:00:00', '补充训练')`,
  );
  addLogEvents(server, [
    { cidBook: LENT, nameBook: '吴二', operation: '借出', time: '2020-01-02 09:00:00', reason: '补充训练' },
    { cidBook: SHELVED, nameBook: '周一', operation: '归还', time: '2020-01-01 09:00:00' },
  ]);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// The serious and critical violations axe finds on the page as it stands, one line each.
async function seriousViolations(page) {
  await page.addScriptTag({ path: axeScript });
  const results = await page.evaluate(() => window.axe.run(document));
  assert.ok(results.passes.length > 0, 'axe ran its rules');
  return results.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.impact} ${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

async function lookUp(page, cid, button) {
  await page.fill('#bookid', '');
  await page.click('#bookid');
  await page.keyboard.type(cid);
  await page.keyboard.press('Enter');
  await page.locator(button).waitFor({ state: 'visible' });
}

test('the sign-in page', async () => {
  const { context, page, problems } = await watchedPage(browser);
  await page.goto(server.url('/login.vexa'));
  assert.deepEqual(await seriousViolations(page), []);
  assert.deepEqual(problems, []);
  await context.close();
});

test('the workspace, the book list and the report of an operator', async () => {
  const { context, page, problems } = await watchedPage(browser);
  await signInOperator(page, server, OPERATOR);
  await lookUp(page, SHELVED, '#btn_borrow');
  assert.deepEqual(await seriousViolations(page), [], 'lending mode');
  // Emptied first: a book in the form is looked up again in the new mode.
  await page.fill('#bookid', '');
  await page.keyboard.press('F3');
  await lookUp(page, LENT, '#btn_return');
  assert.deepEqual(await seriousViolations(page), [], 'return mode');
  for (const target of ['/viewbooks.vexa', '/operationlog.vexa', '/operationlog.vexa?from=2019-12-01&op=%E5%80%9F%E5%87%BA']) {
    await page.goto(server.url(target));
    assert.deepEqual(await seriousViolations(page), [], target);
  }
  assert.deepEqual(problems, []);
  await context.close();
});

test('both administration pages', async () => {
  const { context, page, problems } = await watchedPage(browser);
  await page.goto(server.url('/login.vexa'));
  await page.fill('input[name=username]', 'admin');
  await page.fill('input[name=password]', ADMIN_PASSWORD);
  await Promise.all([page.waitForURL(/\/adminusers\.vexa$/), page.click('button[type=submit]')]);
  assert.deepEqual(await seriousViolations(page), [], 'record books');
  await page.goto(server.url('/adminoperators.vexa'));
  assert.deepEqual(await seriousViolations(page), [], 'operators');
  assert.deepEqual(problems, []);
  await context.close();
});
