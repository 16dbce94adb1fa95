// The operator workspace worked as a lending desk with a barcode scanner, which types ten digits
// with no delay and then Enter: where focus goes, how Enter and Escape answer dialogs, a scan over
// a number, and a session that runs out with a number pending.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  LENDING, NONE, OPERATOR, RETURN, addBook, answerDialog, dialog, dialogGone, expireSession, focusedId,
  focusedSelection, freshCid, logRows, mode, openWorkspace, scan, startWorkspaceSite, stopWorkspaceSite,
  typeNumber, values, waitForFocus, waitForValue,
} from './workspace.mjs';

before(startWorkspaceSite);
after(stopWorkspaceSite);

test('three lendings and returns in a row from the keyboard: focus follows each scan and Enter answers each dialog', async () => {
  const books = [addBook('甲一'), addBook('乙二'), addBook('丙三')];
  const borrower = addBook('丁四');
  const { context, page } = await openWorkspace();
  const events = [
    { button: '#btn_borrow', mode: LENDING, done: '成功添加一条借出记录' },
    { button: '#btn_return', mode: RETURN, done: '成功添加一条归还记录' },
  ];
  for (const book of books) {
    for (const event of events) {
      await waitForFocus(page, 'bookid');
      await scan(page, book);
      await waitForFocus(page, 'borrowerid');
      assert.deepEqual(await mode(page), event.mode);
      await scan(page, borrower);
      await waitForValue(page, 'borrowername', '丁四');
      await page.click(event.button);
      await dialog(page, '操作确认');
      await page.keyboard.press('Enter');
      assert.equal((await dialog(page, '操作提示')).text.split('\n')[0], event.done);
      await answerDialog(page, 'Enter');
      await waitForFocus(page, 'bookid');
      assert.deepEqual(await mode(page), NONE);
      assert.deepEqual(await values(page, 'bookid', 'bookname', 'borrowerid', 'borrowername'), {
        bookid: '', bookname: '', borrowerid: '', borrowername: '',
      });
    }
  }
  for (const [index, book] of books.entries()) {
    const logged = logRows(book).map((row) => [row.NameBook, row.CIDBorrow, row.NameBorrow, row.Operation]);
    const name = ['甲一', '乙二', '丙三'][index];
    assert.deepEqual(logged, [[name, borrower, '丁四', '借出'], [name, borrower, '丁四', '归还']]);
  }
  await context.close();
});

test('five events in a row by keyboard alone: Tab and Shift+Tab work after every event, and the dialogs name book and borrower', async () => {
  const books = [addBook('赵甲'), addBook('钱乙'), addBook('孙丙')];
  const borrower = addBook('李丁');
  const { context, page } = await openWorkspace();
  const lend = { button: 'btn_borrow', ask: '你确认要提交这条借出记录吗?', done: '成功添加一条借出记录', person: '借出人' };
  const give = { button: 'btn_return', ask: '你确认要提交这条归还记录吗?', done: '成功添加一条归还记录', person: '归还人' };
  const plan = [[0, lend], [0, give], [1, lend], [1, give], [2, lend]];
  const names = ['赵甲', '钱乙', '孙丙'];
  for (const [index, event] of plan) {
    await waitForFocus(page, 'bookid');
    await page.keyboard.press('Tab');
    assert.equal(await focusedId(page), 'bookname');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedId(page), 'bookid');
    await scan(page, books[index]);
    await waitForFocus(page, 'borrowerid');
    await scan(page, borrower);
    await waitForValue(page, 'borrowername', '李丁');
    await page.keyboard.press('Tab');
    assert.equal(await focusedId(page), 'borrowername');
    await page.keyboard.press('Tab');
    assert.equal(await focusedId(page), event.button);
    await page.keyboard.press('Enter');
    const details = `\n记录簿：${books[index]} ${names[index]}\n${event.person}：${borrower} 李丁`;
    assert.equal((await dialog(page, '操作确认')).text, event.ask + details);
    await page.keyboard.press('Enter');
    assert.equal((await dialog(page, '操作提示')).text, event.done + details);
    await answerDialog(page, 'Enter');
  }
  await waitForFocus(page, 'bookid');
  const logged = books.map((book) => logRows(book).map((row) => [row.CIDBorrow, row.Operation]));
  assert.deepEqual(logged, [
    [[borrower, '借出'], [borrower, '归还']],
    [[borrower, '借出'], [borrower, '归还']],
    [[borrower, '借出']],
  ]);
  await context.close();
});

test('a scan into a field that holds a whole number replaces it and is looked up', async () => {
  const first = addBook('戊五');
  const second = addBook('己六');
  const borrowerX = addBook('庚七');
  const borrowerY = addBook('辛八');
  const unknown = freshCid();
  const { context, page, lookups } = await openWorkspace();

  // A number that is not found: the field keeps it, the dialog tells, focus stays for the next scan.
  await typeNumber(page, '#bookid', unknown);
  await dialog(page, '错误');
  assert.equal(await focusedId(page), 'bookid');
  // The next scan, while the dialog still shows, goes into the field; its Enter closes the dialog.
  await scan(page, first);
  await waitForValue(page, 'bookname', '戊五');
  await waitForFocus(page, 'borrowerid');
  assert.equal(await page.inputValue('#bookid'), first);
  await dialogGone(page);
  assert.deepEqual(await mode(page), LENDING);

  // Two borrowers scanned one after the other: the second replaces the first.
  await scan(page, borrowerX);
  await waitForValue(page, 'borrowername', '庚七');
  await scan(page, borrowerY);
  await waitForValue(page, 'borrowername', '辛八');
  assert.equal(await page.inputValue('#borrowerid'), borrowerY);

  // Back in the book field, a scan replaces the book; focus returns to the borrower, whose
  // number is selected so that a scan replaces it too.
  await page.click('#bookid');
  await scan(page, second);
  await waitForValue(page, 'bookname', '己六');
  assert.equal(await page.inputValue('#bookid'), second);
  await waitForFocus(page, 'borrowerid');
  assert.deepEqual(await focusedSelection(page), { id: 'borrowerid', value: borrowerY, selected: borrowerY });

  // A number put in at one go at the end of the field (a paste, or a phone's scanning keyboard).
  await page.keyboard.press('End');
  await page.keyboard.insertText(borrowerX);
  await waitForValue(page, 'borrowername', '庚七');
  assert.equal(await page.inputValue('#borrowerid'), borrowerX);
  assert.deepEqual(lookups, [unknown, first, borrowerX, borrowerY, second, borrowerX].map((cid) => `cid=${cid}`));
  await context.close();
});

test('a scan over the book replaces it however the last scan into it ended: with its Enter in the next field, or with no Enter', async () => {
  const first = addBook('午七');
  const second = addBook('未八');
  const borrower = addBook('申九');
  const { context, page, lookups } = await openWorkspace({ prepare: (ctx) => ctx.clock.install() });
  await waitForFocus(page, 'bookid');
  // With the clock stopped, each scan comes well within the pause that ends a burst of keys.
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);

  // The lookup answers before the scanner's Enter, which lands in the borrower field.
  await page.keyboard.type(first);
  await waitForFocus(page, 'borrowerid');
  await page.keyboard.press('Enter');
  await page.click('#bookid');
  await page.keyboard.type(second);
  await waitForValue(page, 'bookname', '未八');
  assert.equal(await page.inputValue('#bookid'), second);

  // A scanner set to send no Enter: the borrower's digits end the book's burst.
  await waitForFocus(page, 'borrowerid');
  await page.keyboard.type(borrower);
  await waitForValue(page, 'borrowername', '申九');
  await page.click('#bookid');
  await page.keyboard.type(first);
  await waitForValue(page, 'bookname', '午七');
  assert.equal(await page.inputValue('#bookid'), first);
  assert.deepEqual(lookups, [first, second, borrower, first].map((cid) => `cid=${cid}`));
  await context.close();
});

test('Enter and Escape answer each dialog, and an empty field is named before anything is sent', async () => {
  const lent = addBook('壬九', '2024-01-01 08:00:00');
  const stranger = freshCid();
  const { context, page } = await openWorkspace();
  const sent = [];
  page.on('request', (r) => {
    if (/operate(borrow|return)\.vexa$/.test(r.url())) sent.push(r.postData());
  });

  // A return needs the returning person's number.
  await scan(page, lent);
  await waitForFocus(page, 'borrowerid');
  assert.deepEqual(await mode(page), RETURN);
  await page.click('#btn_return');
  assert.equal((await dialog(page, '错误')).text, '借出人员工号不能为空');
  await answerDialog(page, 'Enter');
  assert.equal(await focusedId(page), 'borrowerid');

  // Someone who owns no record book and is not registered: a plain note, and the name is typed
  // by hand.
  await typeNumber(page, '#borrowerid', stranger);
  await page.waitForSelector('#borrower_note:has-text("未登记的员工号，请输入借出人姓名")');
  await page.click('#btn_return');
  assert.equal((await dialog(page, '错误')).text, '借出人姓名不能为空');
  await answerDialog(page, 'Enter');
  assert.equal(await focusedId(page), 'borrowername');
  await page.keyboard.type('路人甲');

  // Escape cancels the confirmation; focus goes back to the borrower's number, selected.
  await page.click('#btn_return');
  await dialog(page, '操作确认');
  await answerDialog(page, 'Escape');
  assert.deepEqual(await focusedSelection(page), { id: 'borrowerid', value: stranger, selected: stranger });
  assert.deepEqual(sent, []);

  await page.click('#btn_return');
  await dialog(page, '操作确认');
  await page.keyboard.press('Enter');
  assert.equal((await dialog(page, '操作提示')).text.split('\n')[0], '成功添加一条归还记录');
  await answerDialog(page, 'Escape');
  await waitForFocus(page, 'bookid');
  assert.equal(sent.length, 1);
  const [returned] = logRows(lent);
  assert.deepEqual([returned.CIDBorrow, returned.NameBorrow, returned.Operation], [stranger, '路人甲', '归还']);
  await context.close();
});

test('a click on confirm as soon as the confirmation shows is taken', async () => {
  const book = addBook('子一');
  const borrower = addBook('丑二');
  const { context, page } = await openWorkspace({ prepare: (ctx) => ctx.clock.install() });
  await typeNumber(page, '#bookid', book);
  await typeNumber(page, '#borrowerid', borrower);
  await waitForValue(page, 'borrowername', '丑二');
  // With the clock stopped, no time passes between showing the dialog and the click.
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  await page.click('#btn_borrow');
  await page.locator('.sweet-alert button.confirm').waitFor({ state: 'visible' });
  await Promise.all([
    page.waitForRequest((r) => r.url().endsWith('/operateborrow.vexa')),
    page.click('.sweet-alert button.confirm'),
  ]);
  assert.equal((await dialog(page, '操作提示')).text.split('\n')[0], '成功添加一条借出记录');
  assert.equal(logRows(book).length, 1);
  await context.close();
});

test('the Enter that ends a scan leaves the dialog the scan brought up, and a dialog is not lost to the fade-out of the last', async () => {
  const unknown = freshCid();
  const other = freshCid();
  const { context, page } = await openWorkspace({ prepare: (ctx) => ctx.clock.install() });
  await waitForFocus(page, 'bookid');
  // With the clock stopped, the scanner's Enter comes at once; SweetAlert's fades stand still.
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);

  await page.keyboard.type(unknown);
  await dialog(page, '错误');
  await page.keyboard.press('Enter');
  const open = () => page.evaluate(() => document.querySelector('.sweet-alert').classList.contains('showSweetAlert'));
  assert.equal(await open(), true, 'the Enter ending the scan closed the dialog that the scan brought up');
  await answerDialog(page, 'Enter');

  // The last dialog is still fading out when the next scan's dialog is due: it shows once the
  // fade-out has ended.
  await scan(page, other);
  await page.clock.runFor(1000);
  assert.equal((await dialog(page, '错误')).text, `未找到编号为${other}的记录簿`);
  assert.equal(await page.inputValue('#bookid'), other);
  await context.close();
});

test('after a re-login the number left pending is looked up, and the scanner\'s Enter does not sign in', async () => {
  const book = addBook('寅三');
  const borrower = addBook('卯四');
  const { context, page, lookups } = await openWorkspace();
  const signIns = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/checkloginoperate.vexa')) signIns.push(r.postData());
  });
  const passwordFocused = () =>
    page.waitForFunction(() => document.activeElement === document.querySelector('#form_login input[name=password]'));
  await waitForFocus(page, 'bookid');

  await expireSession(context);
  await scan(page, book);
  await page.locator('#div_login').waitFor({ state: 'visible' });
  await passwordFocused();
  assert.deepEqual(signIns, []);
  await page.keyboard.type(OPERATOR.password);
  await page.keyboard.press('Enter');
  await page.locator('#div_login').waitFor({ state: 'hidden' });
  await waitForValue(page, 'bookname', '寅三');
  assert.deepEqual(await mode(page), LENDING);
  await waitForFocus(page, 'borrowerid');

  // The box keeps the password typed; it is selected, so typing it again replaces it.
  await expireSession(context);
  await scan(page, borrower);
  await page.locator('#div_login').waitFor({ state: 'visible' });
  await passwordFocused();
  assert.equal(signIns.length, 1);
  await page.keyboard.type(OPERATOR.password);
  await page.keyboard.press('Enter');
  await page.locator('#div_login').waitFor({ state: 'hidden' });
  await waitForValue(page, 'borrowername', '卯四');
  assert.equal(await focusedId(page), 'borrowerid');
  assert.deepEqual(lookups, [book, book, borrower, borrower].map((cid) => `cid=${cid}`));
  assert.equal(signIns.length, 2);
  assert.equal(new URLSearchParams(signIns[1]).get('password'), OPERATOR.password);
  await context.close();
});

test('the book name comes only from the lookup: typed text is refused and the log has the looked-up name', async () => {
  const book = addBook('辰五');
  const borrower = addBook('巳六');
  const { context, page } = await openWorkspace();
  await typeNumber(page, '#bookid', book);
  await waitForValue(page, 'bookname', '辰五');
  await page.click('#bookname');
  await page.keyboard.type('EDITED NAME');
  await page.keyboard.press('Backspace');
  assert.equal(await page.inputValue('#bookname'), '辰五');

  await typeNumber(page, '#borrowerid', borrower);
  await waitForValue(page, 'borrowername', '巳六');
  await page.click('#btn_borrow');
  await dialog(page, '操作确认');
  await page.click('.sweet-alert button.confirm');
  await dialog(page, '操作提示');
  assert.equal(logRows(book)[0].NameBook, '辰五');
  await context.close();
});
