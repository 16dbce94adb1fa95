// The Windows program under Wine, from a browser on this machine: an operator signs in, lends a
// record book out and takes it back. The program runs already; RB_URL names it. The operator
// 0000000001 (password secret-1) and the books 0000000100 and 0000000200 are in its database.
// Run by tools/windows/black-box.sh, which checks the operation log afterwards.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, watchedPage } from '../browser/support.mjs';
import {
  LENDING, RETURN, answerDialog, dialog, mode, pressDeskMode, scan, waitForFocus, waitForValue,
} from '../browser/workspace.mjs';

const base = process.env.RB_URL;
const OPERATOR = { cid: '0000000001', password: 'secret-1' };
const BOOK = '0000000100';
const BORROWER = '0000000200';

let browser;
before(async () => {
  assert.ok(base, 'RB_URL names the running program');
  browser = await launchBrowser();
});
after(() => browser?.close());

test('an operator signs in, lends a book and takes it back', async () => {
  const { context, page, problems } = await watchedPage(browser);
  page.on('dialog', (alert) => alert.accept());
  await page.goto(`${base}/login.vexa`);
  await page.fill('input[name=username]', OPERATOR.cid);
  await page.fill('input[name=password]', OPERATOR.password);
  await Promise.all([page.waitForURL(/\/operate\.vexa$/), page.click('button[type=submit]')]);
  const events = [
    { desk: 'lend', focus: 'borrowerid', button: '#btn_borrow', mode: LENDING, done: '成功添加一条借出记录' },
    { desk: 'return', focus: 'btn_return', button: '#btn_return', mode: RETURN, done: '成功添加一条归还记录' },
  ];
  for (const event of events) {
    await waitForFocus(page, 'bookid');
    await pressDeskMode(page, event.desk);
    await scan(page, BOOK);
    await waitForValue(page, 'bookname', '窗口 一号');
    await waitForFocus(page, event.focus);
    assert.deepEqual(await mode(page), event.mode);
    await scan(page, BORROWER);
    await waitForValue(page, 'borrowername', '借 阅人');
    await page.click(event.button);
    await dialog(page, '操作确认');
    await page.keyboard.press('Enter');
    assert.equal((await dialog(page, '操作提示')).text.split('\n')[0], event.done);
    await answerDialog(page, 'Enter');
  }
  assert.deepEqual(problems, []);
  await context.close();
});
