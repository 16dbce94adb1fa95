// The operator workspace worked as a lending desk with a barcode scanner, which types ten digits
// with no delay and then Enter: where focus goes, how Enter and Escape answer dialogs, a scan over
// a number, and a session that runs out with a number pending.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  LENDING, LEND_DESK, NONE, OPERATOR, RETURN, RETURN_DESK, addBook, answerDialog, deskMode, dialog, dialogGone,
  expireSession, focusedId, isVisible, focusedSelection, freshCid, logLending, logRows, mode, openWorkspace, pressDeskMode,
  scan, SCANNER_DELAY_MS, sendFromBorrower, startWorkspaceSite, stopWorkspaceSite, typeNumber, values, waitForFocus,
  waitForValue,
} from './workspace.mjs';

before(startWorkspaceSite);
after(stopWorkspaceSite);

test('three lendings and returns in a row from the keyboard: focus follows each scan and Enter answers each dialog', async () => {
  const books = [addBook('甲一'), addBook('乙二'), addBook('丙三')];
  const borrower = addBook('丁四');
  const { context, page } = await openWorkspace();
  // In return mode the returner is filled in as the borrower of the lending, and focus is on 归还.
  const events = [
    { desk: 'lend', button: '#btn_borrow', mode: LENDING, focus: 'borrowerid', done: '成功添加一条借出记录' },
    { desk: 'return', button: '#btn_return', mode: RETURN, focus: 'btn_return', done: '成功添加一条归还记录' },
  ];
  for (const book of books) {
    for (const event of events) {
      await waitForFocus(page, 'bookid');
      await pressDeskMode(page, event.desk);
      await scan(page, book);
      await waitForFocus(page, event.focus);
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
  const lend = {
    desk: 'lend', focus: 'borrowerid', button: 'btn_borrow', ask: '你确认要提交这条借出记录吗?', done: '成功添加一条借出记录',
    person: '借出人',
  };
  const give = {
    desk: 'return', focus: 'btn_return', button: 'btn_return', ask: '你确认要提交这条归还记录吗?', done: '成功添加一条归还记录',
    person: '归还人',
  };
  const plan = [[0, lend], [0, give], [1, lend], [1, give], [2, lend]];
  const names = ['赵甲', '钱乙', '孙丙'];
  for (const [index, event] of plan) {
    await waitForFocus(page, 'bookid');
    await page.keyboard.press('Tab');
    assert.equal(await focusedId(page), 'bookname');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedId(page), 'bookid');
    await pressDeskMode(page, event.desk);
    await scan(page, books[index]);
    await waitForFocus(page, event.focus);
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

  // A return needs the returning person's number: the log does not tell who holds this book.
  await pressDeskMode(page, 'return');
  await scan(page, lent);
  await waitForFocus(page, 'borrowerid');
  assert.deepEqual(await mode(page), RETURN);
  await page.click('#btn_return');
  assert.equal((await dialog(page, '错误')).text, '归还人员工号不能为空');
  await answerDialog(page, 'Enter');
  assert.equal(await focusedId(page), 'borrowerid');

  // Someone who owns no record book and is not registered: a plain note, and the name is typed
  // by hand.
  await typeNumber(page, '#borrowerid', stranger);
  await page.waitForSelector('#borrower_note:has-text("未登记的员工号，请输入归还人姓名")');
  await page.click('#btn_return');
  assert.equal((await dialog(page, '错误')).text, '归还人姓名不能为空');
  await answerDialog(page, 'Enter');
  assert.equal(await focusedId(page), 'borrowername');
  await page.keyboard.type('路人甲');

  // Escape cancels the confirmation; the borrower goes and focus goes back to the book, selected.
  await page.click('#btn_return');
  await dialog(page, '操作确认');
  await answerDialog(page, 'Escape');
  assert.deepEqual(await focusedSelection(page), { id: 'bookid', value: lent, selected: lent });
  assert.deepEqual(await values(page, 'borrowerid', 'borrowername'), { borrowerid: '', borrowername: '' });
  assert.deepEqual(sent, []);

  // Someone who owns no record book and is not registered: a plain note, no dialog.
  await typeNumber(page, '#borrowerid', stranger);
  await page.waitForSelector('#borrower_note:has-text("未登记的员工号，请输入归还人姓名")');
  await page.fill('#borrowername', '路人甲');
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

test('a cancelled confirmation leaves nothing behind: the next scan is taken as the book and nothing is recorded', async () => {
  for (const cancel of ['Escape', '取消操作']) {
    const out = addBook('酉七', '2024-10-27 08:00:00');
    const borrower = addBook('戌八');
    // Out too, so that 归还模式 takes it.
    const next = addBook('亥九', '2024-10-28 08:00:00');
    const { context, page } = await openWorkspace();
    const sent = [];
    page.on('request', (r) => {
      if (/operate(borrow|return)\.vexa$/.test(r.url())) sent.push(r.url());
    });
    await waitForFocus(page, 'bookid');
    await pressDeskMode(page, 'return');
    await scan(page, out, SCANNER_DELAY_MS);
    await waitForValue(page, 'bookname', '酉七');
    await waitForFocus(page, 'borrowerid');
    await scan(page, borrower, SCANNER_DELAY_MS);
    await waitForValue(page, 'borrowername', '戌八');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await dialog(page, '操作确认');
    if (cancel === 'Escape') await answerDialog(page, 'Escape');
    else await page.click('.sweet-alert button.cancel');
    await dialogGone(page);
    assert.deepEqual(await focusedSelection(page), { id: 'bookid', value: out, selected: out }, cancel);
    assert.deepEqual(await values(page, 'borrowerid', 'borrowername'), { borrowerid: '', borrowername: '' });

    await scan(page, next, SCANNER_DELAY_MS);
    await waitForValue(page, 'bookname', '亥九');
    await waitForFocus(page, 'borrowerid');
    assert.deepEqual(await values(page, 'bookid', 'borrowerid', 'borrowername'), {
      bookid: next, borrowerid: '', borrowername: '',
    });
    assert.deepEqual(sent, []);
    assert.deepEqual(logRows(out), []);
    assert.deepEqual(logRows(next), []);
    await context.close();
  }
});

test('借出模式 refuses a book that is out, naming its holder, records nothing, and F3 takes it to 归还模式', async () => {
  const lentAt = '2024-10-27 08:00:00';
  const holder = { cid: freshCid(), name: '杨艳' };
  const cases = [
    { label: 'holder in the log', logged: true, text: `该记录簿已借给 杨艳（${holder.cid}），借出时间 ${lentAt}` },
    { label: 'no lending in the log', logged: false, text: `该记录簿已借出，借出时间 ${lentAt}` },
  ];
  for (const c of cases) {
    const book = addBook('午一', lentAt);
    if (c.logged) logLending(book, '午一', holder, lentAt);
    const { context, page } = await openWorkspace();
    const sent = [];
    page.on('request', (r) => {
      if (/operate(borrow|return)\.vexa$/.test(r.url())) sent.push(r.url());
    });
    assert.deepEqual(await deskMode(page), LEND_DESK, c.label);
    await scan(page, book, SCANNER_DELAY_MS);
    const shown = await dialog(page, '提示');
    assert.equal(shown.text, `${c.text}\n按 F3 切换到归还模式`, c.label);
    assert.deepEqual(await mode(page), NONE);
    assert.deepEqual(await focusedSelection(page), { id: 'bookid', value: book, selected: book });

    await page.keyboard.press('F3');
    await dialogGone(page);
    await waitForFocus(page, c.logged ? 'btn_return' : 'borrowerid');
    assert.deepEqual(await deskMode(page), RETURN_DESK);
    assert.deepEqual(await mode(page), RETURN);
    assert.deepEqual(await values(page, 'bookid', 'borrowerid', 'borrowername'), {
      bookid: book, borrowerid: c.logged ? holder.cid : '', borrowername: c.logged ? '杨艳' : '',
    });
    assert.deepEqual(sent, []);
    assert.equal(logRows(book).length, c.logged ? 1 : 0);
    await context.close();
  }
});

test('归还模式 returns a book with scan, Enter, Enter to its last borrower, takes a returner scanned over, refuses a book on the shelf, and stays after a reload', async () => {
  const lentAt = '2024-10-27 08:00:00';
  const holder = { cid: freshCid(), name: '杨艳' };
  const first = addBook('未二', lentAt);
  logLending(first, '未二', holder, lentAt);
  const second = addBook('申三', lentAt);
  logLending(second, '申三', holder, lentAt);
  const other = addBook('酉四');
  const shelved = addBook('戌五');
  const { context, page } = await openWorkspace();
  const bookLookups = [];
  page.on('request', (r) => {
    if (new URL(r.url()).pathname === '/getnamebycid.vexa') bookLookups.push(r.postData());
  });
  await pressDeskMode(page, 'return');
  await page.reload();
  await waitForFocus(page, 'bookid');
  assert.deepEqual(await deskMode(page), RETURN_DESK);

  // Scan, Enter, Enter: the returner is the holder the log names.
  await scan(page, first, SCANNER_DELAY_MS);
  await waitForFocus(page, 'btn_return');
  assert.deepEqual(await values(page, 'borrowerid', 'borrowername'), { borrowerid: holder.cid, borrowername: '杨艳' });
  await page.keyboard.press('Enter');
  assert.equal((await dialog(page, '操作确认')).text, `你确认要提交这条归还记录吗?\n记录簿：${first} 未二\n归还人：${holder.cid} 杨艳`);
  await page.keyboard.press('Enter');
  assert.equal((await dialog(page, '操作提示')).text.split('\n')[0], '成功添加一条归还记录');
  await answerDialog(page, 'Enter');
  const returned = logRows(first)[1];
  assert.deepEqual([returned.Operation, returned.CIDBorrow, returned.NameBorrow], ['归还', holder.cid, '杨艳']);

  // Someone else brings the book: scanned over the holder, then Tab Tab Enter Enter.
  await waitForFocus(page, 'bookid');
  await scan(page, second, SCANNER_DELAY_MS);
  await waitForFocus(page, 'btn_return');
  await scan(page, other, SCANNER_DELAY_MS);
  await waitForValue(page, 'borrowername', '酉四');
  assert.deepEqual(await values(page, 'borrowerid'), { borrowerid: other });
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  assert.equal(await focusedId(page), 'btn_return');
  await page.keyboard.press('Enter');
  await dialog(page, '操作确认');
  await page.keyboard.press('Enter');
  await dialog(page, '操作提示');
  await answerDialog(page, 'Enter');
  const taken = logRows(second)[1];
  assert.deepEqual([taken.Operation, taken.CIDBorrow, taken.NameBorrow], ['归还', other, '酉四']);

  // A book on the shelf is not taken back.
  await waitForFocus(page, 'bookid');
  await scan(page, shelved, SCANNER_DELAY_MS);
  assert.equal((await dialog(page, '提示')).text, '该记录簿未借出\n按 F2 切换到借出模式');
  assert.deepEqual(await mode(page), NONE);
  await answerDialog(page, 'Escape');
  assert.deepEqual(logRows(shelved), []);
  // The book lookups ask for the holder, the borrower's lookup does not.
  assert.deepEqual(bookLookups, [
    `cid=${first}&holder=1`, `cid=${second}&holder=1`, `cid=${other}`, `cid=${shelved}&holder=1`,
  ]);

  // The switch answers a click too.
  await page.click('#btn_mode_lend');
  assert.deepEqual(await deskMode(page), LEND_DESK);
  await context.close();
});

test('a double read of the book is dropped from the borrower field with a notice; typing the owner lends to the owner', async () => {
  const notice = (page) => page.locator('#desk_notice').innerText();
  const lentAt = '2024-10-27 08:00:00';
  const holder = { cid: freshCid(), name: '杨艳' };
  const shelved = addBook('甲六');
  const out = addBook('乙七', lentAt);
  logLending(out, '乙七', holder, lentAt);
  const borrower = addBook('丙八');
  const { context, page, lookups } = await openWorkspace();

  // 借出模式: the second read leaves the borrower empty; the real borrower then lends as usual.
  await scan(page, shelved, SCANNER_DELAY_MS);
  await waitForFocus(page, 'borrowerid');
  await scan(page, shelved, SCANNER_DELAY_MS);
  await page.waitForFunction(() => document.getElementById('desk_notice').textContent === '重复扫描已忽略');
  assert.equal(await page.locator('#desk_notice').getAttribute('role'), 'status');
  assert.equal(await notice(page), '重复扫描已忽略');
  assert.deepEqual(await values(page, 'borrowerid', 'borrowername'), { borrowerid: '', borrowername: '' });
  assert.equal(await focusedId(page), 'borrowerid');
  await scan(page, borrower, SCANNER_DELAY_MS);
  await waitForValue(page, 'borrowername', '丙八');
  await sendFromBorrower(page);
  await answerDialog(page, 'Enter');
  assert.deepEqual(logRows(shelved).map((row) => [row.Operation, row.CIDBorrow]), [['借出', borrower]]);

  // 归还模式: the returner filled in from the log stays, and Enter Enter returns the book.
  await pressDeskMode(page, 'return');
  await waitForFocus(page, 'bookid');
  await scan(page, out, SCANNER_DELAY_MS);
  await waitForFocus(page, 'btn_return');
  await page.evaluate(() => (document.getElementById('desk_notice').textContent = ''));
  await scan(page, out, SCANNER_DELAY_MS);
  await page.waitForFunction(() => document.getElementById('desk_notice').textContent === '重复扫描已忽略');
  assert.deepEqual(await values(page, 'borrowerid', 'borrowername'), { borrowerid: holder.cid, borrowername: '杨艳' });
  await waitForFocus(page, 'btn_return');
  await page.keyboard.press('Enter');
  await dialog(page, '操作确认');
  await page.keyboard.press('Enter');
  await dialog(page, '操作提示');
  await answerDialog(page, 'Enter');
  assert.deepEqual(logRows(out).map((row) => [row.Operation, row.CIDBorrow]), [['借出', holder.cid], ['归还', holder.cid]]);
  // Neither second read was looked up as a borrower.
  assert.deepEqual(lookups, [shelved, borrower, out].map((cid) => `cid=${cid}`));

  // Typed by hand, slower than a scanner, the owner's own number is taken: a lend to the owner.
  await pressDeskMode(page, 'lend');
  await waitForFocus(page, 'bookid');
  await scan(page, out, SCANNER_DELAY_MS);
  await waitForFocus(page, 'borrowerid');
  await page.keyboard.type(out, { delay: 250 });
  await waitForValue(page, 'borrowername', '乙七');
  await sendFromBorrower(page);
  assert.deepEqual(logRows(out).at(-1).CIDBorrow, out);
  await context.close();
});

test('the reason menu works from the keyboard: arrows choose, Enter takes, Escape leaves, and the choice is announced', async () => {
  const book = addBook('丁九');
  const borrower = addBook('戊十');
  const { context, page } = await openWorkspace();
  const focused = () =>
    page.evaluate(() => {
      const at = document.activeElement;
      return at.classList.contains('dropdown-toggle') ? 'toggle' : at.id || at.textContent;
    });
  const expanded = () => page.locator('#div_button_dropdown .dropdown-toggle').getAttribute('aria-expanded');
  await scan(page, book, SCANNER_DELAY_MS);
  await waitForFocus(page, 'borrowerid');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(), 'toggle');
  assert.equal(await expanded(), 'false');
  await page.keyboard.press('Enter');
  assert.equal(await focused(), '定期复训检查');
  assert.equal(await expanded(), 'true');
  assert.equal(await isVisible(page, '.my-drop-menu'), true);
  // Two to a row: Right and Left move by one, Down and Up by a row, never past either end.
  const moves = [
    ['ArrowRight', '应急生存训练'], ['ArrowDown', '补充训练'], ['ArrowDown', '专项训练检查'], ['ArrowLeft', '机长航线检查'],
    ['ArrowUp', '危险品训练'], ['End', '转机型训练'], ['ArrowDown', '转机型训练'], ['Home', '定期复训检查'],
    ['ArrowUp', '定期复训检查'], ['ArrowDown', '危险品训练'], ['ArrowDown', '机长航线检查'],
  ];
  for (const [key, entry] of moves) {
    await page.keyboard.press(key);
    assert.equal(await focused(), entry, key);
  }
  await page.keyboard.press('Enter');
  assert.equal(await page.inputValue('#borrowreason'), '机长航线检查');
  assert.equal(await expanded(), 'false');
  assert.equal(await isVisible(page, '.my-drop-menu'), false);
  assert.equal(await page.locator('#desk_notice').getAttribute('aria-live'), 'polite');
  assert.equal(await page.locator('#desk_notice').innerText(), '借出事由：机长航线检查');
  assert.equal(await focused(), 'borrowerid');

  // Opened again, the menu starts on the reason taken; Escape leaves it as it was.
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), '机长航线检查');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Escape');
  assert.equal(await focused(), 'toggle');
  assert.equal(await expanded(), 'false');
  assert.equal(await page.inputValue('#borrowreason'), '机长航线检查');

  await page.keyboard.press('Tab');
  assert.equal(await focused(), 'borrowerid');
  await scan(page, borrower, SCANNER_DELAY_MS);
  await waitForValue(page, 'borrowername', '戊十');
  await sendFromBorrower(page);
  assert.deepEqual(logRows(book).map((row) => [row.CIDBorrow, row.BorrowReason]), [[borrower, '机长航线检查']]);
  await context.close();
});
