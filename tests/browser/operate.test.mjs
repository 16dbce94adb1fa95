// The operator workspace in a real browser: the page, and its script against the real lending
// services, with the session expired on the server and broken replies injected by routing.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import path from 'node:path';
import {
  LENDING, NONE, OPERATOR, RETURN, addBook, addOperator, bookRow, closeDialog, dialog, expireSession,
  focusedId, freshCid, isVisible, logRows, mode, openWorkspace, paste, reloginBoxShown, startWorkspaceSite,
  pressDeskMode, stopWorkspaceSite, typeNumber, values, waitForFocus, waitForValue,
} from './workspace.mjs';
import { ADMIN_PASSWORD } from './support.mjs';

const REASONS = [
  '定期复训检查', '应急生存训练', '危险品训练', '补充训练', '机长航线检查', '专项训练检查', '运行资格训练',
  '特殊资格训练', '机长升级训练', '教员升级训练', '检察员训练', '重获资格训练', '初始改装训练', '转机型训练',
];
const TIME_TEXT = /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/;
const NETWORK_FAILURE = '网络通信故障！';

let server;

before(async () => {
  server = await startWorkspaceSite();
});

after(stopWorkspaceSite);

test('an operator signing in lands on the workspace with the reason group, both buttons and the re-login box hidden', async () => {
  const { context, page, problems, alerts } = await openWorkspace();
  assert.deepEqual(alerts, []);
  assert.equal(await page.title(), '记录簿借阅 - 记录簿借还系统');
  assert.equal((await page.textContent('.panel-head')).trim(), '当前操作员：张三');
  assert.deepEqual(await mode(page), NONE);
  assert.equal(await isVisible(page, '#div_login'), false);
  assert.equal(await isVisible(page, '#div_mask'), false);

  const groups = await page.$$eval('#form_operate .form-group', (all) =>
    all.map((g) => {
      const input = g.querySelector('input');
      return [g.querySelector('label').textContent, g.querySelector('label').htmlFor, input.id, input.name];
    }),
  );
  assert.deepEqual(groups, [
    ['记录本编号', 'bookid', 'bookid', 'bookid'],
    ['记录本姓名', 'bookname', 'bookname', 'bookname'],
    ['借出事由', 'borrowreason', 'borrowreason', 'borrowreason'],
    ['借出人员工号', 'borrowerid', 'borrowerid', 'borrowerid'],
    ['借出人姓名', 'borrowername', 'borrowername', 'borrowername'],
  ]);
  assert.deepEqual(await page.locator('.listitem_reason').allTextContents(), REASONS);
  assert.equal(await isVisible(page, '.my-drop-menu'), false);
  await waitForFocus(page, 'bookid');

  const fields = await page.$$eval('#form_operate input', (all) =>
    all.map((i) => [i.id, i.readOnly, i.getAttribute('inputmode'), i.getAttribute('autocomplete')]),
  );
  assert.deepEqual(fields, [
    ['bookid', false, 'numeric', 'off'],
    ['bookname', true, null, null],
    ['borrowreason', false, null, null],
    ['borrowerid', false, 'numeric', 'off'],
    ['borrowername', false, null, null],
  ]);

  const username = page.locator('#form_login input[name=username]');
  assert.equal(await username.inputValue(), OPERATOR.cid);
  assert.equal(await username.evaluate((input) => input.readOnly), true);
  assert.equal(await page.locator('#navbar1 li.active a').getAttribute('href'), 'operate.vexa');
  await page.waitForFunction(() => document.fonts.check('14px FontAwesome'));
  assert.deepEqual(problems, []);
  await context.close();
});

test('the workspace sends nobody to sign-in and the administrator to the record-book administration', async () => {
  const { context, page } = await openWorkspace();
  const request = context.request;
  await request.post(server.url('/logout.vexa'));
  const signedOut = await request.get(server.url('/operate.vexa'), { maxRedirects: 0 });
  assert.equal(signedOut.status(), 302);
  assert.match(signedOut.headers().location, /\/login\.vexa$/);

  await request.post(server.url('/signin.vexa'), { form: { username: 'admin', password: ADMIN_PASSWORD }, maxRedirects: 0 });
  const administrator = await request.get(server.url('/operate.vexa'), { maxRedirects: 0 });
  assert.equal(administrator.status(), 302);
  assert.match(administrator.headers().location, /\/adminusers\.vexa$/);
  await page.close();
  await context.close();
});

test('number fields keep digits only and a book is looked up once, at exactly ten digits', async () => {
  const book = addBook('赵六');
  const unknown = freshCid();
  const { context, page, lookups } = await openWorkspace();

  // Typed key by key: the dash vanishes and only the tenth digit sends a lookup.
  let reply = page.waitForResponse((r) => r.url().endsWith('/getnamebycid.vexa'));
  await page.type('#bookid', `${book.slice(0, 5)}-${book.slice(5)}`);
  await reply;
  assert.equal(await page.inputValue('#bookid'), book);
  assert.deepEqual(lookups, [`cid=${book}`]);
  await page.waitForFunction(() => document.querySelector('#bookname').value === '赵六');
  assert.deepEqual(await mode(page), LENDING);

  // An eleventh digit empties the name and hides everything, without a request. (The lookup has
  // moved focus on to the borrower.)
  await page.focus('#bookid');
  await page.keyboard.press('End');
  await page.keyboard.type('7');
  assert.deepEqual(await values(page, 'bookid', 'bookname'), { bookid: `${book}7`, bookname: '' });
  assert.deepEqual(await mode(page), NONE);
  await page.waitForTimeout(300);
  assert.equal(lookups.length, 1);

  // Pasted with a dash: one event, the ten digits, one lookup.
  reply = page.waitForResponse((r) => r.url().endsWith('/getnamebycid.vexa'));
  await paste(page, '#bookid', `${book.slice(0, 5)}-${book.slice(5)}`);
  await reply;
  assert.equal(await page.inputValue('#bookid'), book);
  assert.deepEqual(lookups, [`cid=${book}`, `cid=${book}`]);
  await page.waitForFunction(() => document.querySelector('#bookname').value === '赵六');

  // An unknown number, pasted over the found one: the name goes, the buttons hide, the dialog tells.
  await typeNumber(page, '#bookid', unknown);
  const shown = await dialog(page, '错误');
  assert.equal(shown.text, `未找到编号为${unknown}的记录簿`);
  assert.equal(shown.icon, 'sa-error');
  assert.deepEqual(await values(page, 'bookname'), { bookname: '' });
  assert.deepEqual(await mode(page), NONE);
  await closeDialog(page);

  // Letters vanish at once, in both number fields.
  await paste(page, '#bookid', '');
  await page.type('#bookid', 'ab3c');
  await page.type('#borrowerid', 'x9y');
  assert.deepEqual(await values(page, 'bookid', 'borrowerid'), { bookid: '3', borrowerid: '9' });
  assert.equal(lookups.length, 3);
  await context.close();
});

test('a book on the shelf is lent out, then taken back, each logged with the operator from the session', async () => {
  const book = addBook('李四');
  const borrower = addBook('王五', '2024-01-01 08:00:00');
  const { context, page } = await openWorkspace();

  await typeNumber(page, '#bookid', book);
  await page.waitForFunction(() => document.querySelector('#bookname').value === '李四');
  assert.deepEqual(await mode(page), LENDING);
  // The borrower's own book is lent out; that must not switch the mode.
  await typeNumber(page, '#borrowerid', borrower);
  await page.waitForFunction(() => document.querySelector('#borrowername').value === '王五');
  assert.deepEqual(await mode(page), LENDING);

  await page.click('#div_button_dropdown .dropdown-toggle');
  assert.equal(await page.locator('#div_button_dropdown').getAttribute('class'), 'button-group open');
  await page.click('.listitem_reason >> text=危险品训练');
  assert.equal(await page.inputValue('#borrowreason'), '危险品训练');
  assert.equal(await page.locator('#div_button_dropdown').getAttribute('class'), 'button-group');
  assert.equal(await isVisible(page, '.my-drop-menu'), false);

  await page.click('#btn_borrow');
  assert.deepEqual(await dialog(page, '操作确认'), {
    text: `你确认要提交这条借出记录吗?\n记录簿：${book} 李四\n借出人：${borrower} 王五`,
    icon: 'sa-info',
    confirm: '确认借出',
    confirmColour: 'rgb(51, 187, 221)',
    cancel: '取消操作',
  });
  const [lending] = await Promise.all([
    page.waitForRequest((r) => r.url().endsWith('/operateborrow.vexa')),
    page.click('.sweet-alert button.confirm'),
  ]);
  assert.deepEqual([...new URLSearchParams(lending.postData())], [
    ['bookid', book], ['bookname', '李四'], ['borrowreason', '危险品训练'],
    ['borrowerid', borrower], ['borrowername', '王五'],
  ]);
  const lent = await dialog(page, '操作提示');
  assert.equal(lent.text, `成功添加一条借出记录\n记录簿：${book} 李四\n借出人：${borrower} 王五`);
  assert.equal(lent.icon, 'sa-success');
  assert.deepEqual(await values(page, 'bookid', 'bookname', 'borrowreason', 'borrowerid', 'borrowername'), {
    bookid: '', bookname: '', borrowreason: '', borrowerid: '', borrowername: '',
  });
  // The emptied form is neutral: nothing is offered that could be sent.
  assert.deepEqual(await mode(page), NONE);
  const afterLending = bookRow(book);
  assert.match(afterLending.TimeBorrow, TIME_TEXT);
  assert.equal(afterLending.BorrowReason, '危险品训练');
  const [lendingLog] = logRows(book);
  assert.deepEqual(
    { ...lendingLog, AutoID: undefined, Signature: undefined },
    {
      AutoID: undefined, Signature: undefined, CIDBook: book, NameBook: '李四', CIDOperator: OPERATOR.cid,
      NameOperator: '张三', CIDBorrow: borrower, NameBorrow: '王五', Operation: '借出',
      TimeOP: afterLending.TimeBorrow, BorrowReason: '危险品训练', UndoOf: null,
    },
  );
  const signature = createHash('md5').update(OPERATOR.cid + afterLending.TimeBorrow).digest('hex');
  assert.equal(lendingLog.Signature, signature.toUpperCase());
  await closeDialog(page);
  assert.equal(await focusedId(page), 'bookid');

  // A reason the field holds at the return survives it.
  await page.$eval('#borrowreason', (input) => (input.value = '补充训练'));
  await pressDeskMode(page, 'return');
  await typeNumber(page, '#bookid', book);
  await page.waitForFunction(() => document.querySelector('#bookname').value === '李四');
  assert.deepEqual(await mode(page), RETURN);
  // The returner is taken to be the borrower of the lending.
  assert.deepEqual(await values(page, 'borrowerid', 'borrowername'), { borrowerid: borrower, borrowername: '王五' });
  await page.click('#btn_return');
  assert.deepEqual(await dialog(page, '操作确认'), {
    text: `你确认要提交这条归还记录吗?\n记录簿：${book} 李四\n归还人：${borrower} 王五`,
    icon: 'sa-info',
    confirm: '确认归还',
    confirmColour: 'rgb(85, 221, 136)',
    cancel: '取消操作',
  });
  await page.click('.sweet-alert button.confirm');
  assert.equal((await dialog(page, '操作提示')).text, `成功添加一条归还记录\n记录簿：${book} 李四\n归还人：${borrower} 王五`);
  assert.deepEqual(await values(page, 'bookid', 'bookname', 'borrowreason', 'borrowerid', 'borrowername'), {
    bookid: '', bookname: '', borrowreason: '补充训练', borrowerid: '', borrowername: '',
  });
  assert.deepEqual(await mode(page), NONE);
  assert.deepEqual(bookRow(book), { TimeBorrow: '', BorrowReason: '' });
  const returnLog = logRows(book)[1];
  assert.deepEqual(
    [returnLog.Operation, returnLog.CIDBorrow, returnLog.NameBorrow, returnLog.BorrowReason],
    ['归还', borrower, '王五', null],
  );
  assert.match(returnLog.TimeOP, TIME_TEXT);
  await context.close();
});

test('cancelling a confirmation sends nothing', async () => {
  const book = addBook('钱七');
  const borrower = addBook('孙八');
  const { context, page } = await openWorkspace();
  const sent = [];
  page.on('request', (r) => {
    if (/operate(borrow|return)\.vexa$/.test(r.url())) sent.push(r.url());
  });
  await typeNumber(page, '#bookid', book);
  await typeNumber(page, '#borrowerid', borrower);
  await page.waitForFunction(() => document.querySelector('#borrowername').value === '孙八');
  await page.click('#btn_borrow');
  await dialog(page, '操作确认');
  await closeDialog(page, 'cancel');
  await page.waitForTimeout(300);
  assert.deepEqual(sent, []);
  assert.deepEqual(bookRow(book), { TimeBorrow: null, BorrowReason: null });
  assert.equal(await page.inputValue('#bookid'), book);
  await context.close();
});

test('the confirmation shows a loader on its disabled buttons until the reply comes', async () => {
  const book = addBook('周九');
  const borrower = addBook('吴十');
  const { context, page } = await openWorkspace();
  await typeNumber(page, '#bookid', book);
  await typeNumber(page, '#borrowerid', borrower);
  await page.waitForFunction(() => document.querySelector('#borrowername').value === '吴十');
  let release;
  const held = new Promise((resolve) => (release = resolve));
  let routed;
  const arrived = new Promise((resolve) => (routed = resolve));
  await page.route('**/operateborrow.vexa', async (route) => {
    routed();
    await held;
    await route.continue();
  });
  await page.click('#btn_borrow');
  await dialog(page, '操作确认');
  await page.click('.sweet-alert button.confirm');
  await arrived;
  const loading = await page.evaluate(() => ({
    confirm: document.querySelector('.sweet-alert button.confirm').disabled,
    cancel: document.querySelector('.sweet-alert button.cancel').disabled,
    loader: getComputedStyle(document.querySelector('.sweet-alert .la-ball-fall')).visibility,
    title: document.querySelector('.sweet-alert h2').textContent,
  }));
  assert.deepEqual(loading, { confirm: true, cancel: true, loader: 'visible', title: '操作确认' });
  release();
  assert.equal((await dialog(page, '操作提示')).text.split('\n')[0], '成功添加一条借出记录');
  assert.equal(logRows(book).length, 1);
  await context.close();
});

test('a single space or a double click on the borrower field brings back the last borrower', async () => {
  const book = addBook('郑一');
  const borrower = addBook('冯二');
  const { context, page, lookups } = await openWorkspace();

  // Before any lending there is no one to bring back: a space empties both fields.
  await typeNumber(page, '#borrowerid', borrower);
  await page.waitForFunction(() => document.querySelector('#borrowername').value === '冯二');
  await paste(page, '#borrowerid', ' ');
  assert.deepEqual(await values(page, 'borrowerid', 'borrowername'), { borrowerid: '', borrowername: '' });

  await typeNumber(page, '#bookid', book);
  await typeNumber(page, '#borrowerid', borrower);
  await page.waitForFunction(() => document.querySelector('#borrowername').value === '冯二');
  await page.click('#btn_borrow');
  await dialog(page, '操作确认');
  await page.click('.sweet-alert button.confirm');
  await dialog(page, '操作提示');
  await closeDialog(page);
  const lookupsBefore = lookups.length;

  await page.focus('#borrowerid');
  await page.keyboard.type(' ');
  assert.deepEqual(await values(page, 'borrowerid', 'borrowername'), { borrowerid: borrower, borrowername: '冯二' });

  // Single clicks more than a second apart bring nothing back; a double click does.
  await paste(page, '#borrowerid', '');
  await page.fill('#borrowername', '');
  await page.waitForTimeout(1100);
  await page.click('#borrowerid');
  await page.waitForTimeout(1100);
  await page.click('#borrowerid');
  assert.deepEqual(await values(page, 'borrowerid', 'borrowername'), { borrowerid: '', borrowername: '' });
  await page.waitForTimeout(1100);
  await page.dblclick('#borrowerid');
  assert.deepEqual(await values(page, 'borrowerid', 'borrowername'), { borrowerid: borrower, borrowername: '冯二' });

  await page.waitForTimeout(300);
  assert.equal(lookups.length, lookupsBefore);
  await context.close();
});

test('a click within one second of the last single click, or of page load, counts as a double click', async () => {
  const { context, page } = await openWorkspace({ prepare: (ctx) => ctx.clock.install() });
  // Loaded again on a stopped clock, so page load and each click have a known time.
  const loadTime = (await page.evaluate(() => Date.now())) + 60_000;
  await page.clock.pauseAt(loadTime);
  await page.reload();
  await page.fill('#borrowerid', '123');
  await page.click('#borrowerid');
  assert.equal(await page.inputValue('#borrowerid'), '', 'a first click at load recalls the (empty) borrower');

  await page.fill('#borrowerid', '456');
  await page.clock.runFor(1000);
  await page.click('#borrowerid');
  assert.equal(await page.inputValue('#borrowerid'), '456', 'exactly one second later is a single click');
  await page.clock.runFor(999);
  await page.click('#borrowerid');
  assert.equal(await page.inputValue('#borrowerid'), '');
  await context.close();
});

test('an expired session shows the re-login box; signing in again lets the same action succeed without a reload', async () => {
  const book = addBook('陈三');
  const borrower = addBook('褚四');
  const { context, page } = await openWorkspace();
  await page.evaluate(() => (window.notReloaded = true));

  await typeNumber(page, '#bookid', book);
  await expireSession(context);
  // A lookup answered "timeout".
  await typeNumber(page, '#borrowerid', borrower);
  await page.waitForFunction(() => getComputedStyle(document.querySelector('#div_login')).opacity === '1');
  assert.equal(await reloginBoxShown(page), true);
  const username = page.locator('#form_login input[name=username]');
  assert.equal(await username.inputValue(), OPERATOR.cid);
  await username.press('End');
  await page.keyboard.type('9');
  assert.equal(await username.inputValue(), OPERATOR.cid, 'the user name is read-only');

  await page.fill('#form_login input[name=password]', 'wrong');
  await page.click('#btn_login');
  assert.equal((await dialog(page, '错误')).text, '用户名或密码错误！');
  await closeDialog(page);
  assert.equal(await reloginBoxShown(page), true);
  await page.fill('#form_login input[name=password]', OPERATOR.password);
  await page.click('#btn_login');
  await page.locator('#div_login').waitFor({ state: 'hidden' });
  await page.locator('#div_mask').waitFor({ state: 'hidden' });
  // The borrower number left pending is looked up again.
  await waitForValue(page, 'borrowername', '褚四');

  // A lending answered "timeout": the confirmation closes and the box shows.
  await expireSession(context);
  await page.click('#btn_borrow');
  await dialog(page, '操作确认');
  await page.click('.sweet-alert button.confirm');
  await page.locator('#div_login').waitFor({ state: 'visible' });
  await page.waitForFunction(() => !document.querySelector('.sweet-alert').classList.contains('showSweetAlert'));
  assert.equal(logRows(book).length, 0);
  await page.click('#btn_login');
  await page.locator('#div_login').waitFor({ state: 'hidden' });

  await page.click('#btn_borrow');
  await dialog(page, '操作确认');
  await page.click('.sweet-alert button.confirm');
  assert.equal((await dialog(page, '操作提示')).text.split('\n')[0], '成功添加一条借出记录');
  assert.equal(logRows(book).length, 1);
  assert.equal(await page.evaluate(() => window.notReloaded), true);
  await context.close();
});

test('the keep-alive runs every ten minutes while the session is valid and shows the box once it has ended', async () => {
  const { context, page } = await openWorkspace({ prepare: (ctx) => ctx.clock.install() });
  const keepAlives = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/keepsession.vexa')) keepAlives.push(r.method());
  });
  const advance = async (ticks) => {
    await page.clock.fastForward(ticks);
    await page.waitForTimeout(300);
  };

  await advance('09:50');
  assert.deepEqual(keepAlives, []);
  await advance('00:10');
  assert.deepEqual(keepAlives, ['GET']);
  assert.equal(await isVisible(page, '#div_login'), false);

  await expireSession(context);
  await advance('10:00');
  assert.equal(keepAlives.length, 2);
  await page.locator('#div_login').waitFor({ state: 'visible' });
  assert.equal(await reloginBoxShown(page), true);
  // While the session is known to be gone nothing is sent.
  await advance('10:00');
  assert.equal(keepAlives.length, 2);

  await page.fill('#form_login input[name=password]', OPERATOR.password);
  await page.click('#btn_login');
  await page.locator('#div_login').waitFor({ state: 'hidden' });
  await advance('10:00');
  assert.equal(keepAlives.length, 3);
  assert.equal(await isVisible(page, '#div_login'), false);
  await context.close();
});

test('a lookup without a usable reply shows the network failure', async () => {
  const { context, page } = await openWorkspace();
  const cases = [
    { name: 'empty body', reply: { status: 200, contentType: 'text/json', body: '' } },
    { name: 'not JSON', reply: { status: 200, contentType: 'text/html', body: '<html>busy</html>' } },
    { name: 'error status', reply: { status: 500, contentType: 'text/json', body: '{"result":"success","name":"x"}' } },
    { name: 'no connection', reply: null },
  ];
  for (const c of cases) {
    await page.route('**/getnamebycid.vexa', (route) => (c.reply ? route.fulfill(c.reply) : route.abort()));
    await paste(page, '#bookid', freshCid());
    const shown = await dialog(page, '错误');
    assert.equal(shown.text, NETWORK_FAILURE, c.name);
    assert.equal(await page.inputValue('#bookname'), '', c.name);
    await closeDialog(page);
    await page.unroute('**/getnamebycid.vexa');
  }
  await context.close();
});

test('a reply later than 5000 ms is a network failure; one just in time is not', async () => {
  const book = addBook('卫五');
  const { context, page } = await openWorkspace({ prepare: (ctx) => ctx.clock.install() });
  let routed;
  let arrived = new Promise((resolve) => (routed = resolve));
  const held = [];
  await page.route('**/getnamebycid.vexa', (route) => {
    held.push(route);
    routed();
  });
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);

  await paste(page, '#bookid', book);
  await arrived;
  await page.clock.runFor(4999);
  await held.shift().continue();
  await page.waitForFunction(() => document.querySelector('#bookname').value === '卫五');
  assert.equal(await isVisible(page, '.sweet-alert'), false);

  arrived = new Promise((resolve) => (routed = resolve));
  await paste(page, '#bookid', '');
  await paste(page, '#bookid', book);
  await arrived;
  await page.clock.runFor(4999);
  await page.waitForTimeout(300);
  assert.equal(await isVisible(page, '.sweet-alert'), false);
  await page.clock.runFor(1);
  await page.clock.runFor(600);
  assert.equal((await dialog(page, '错误')).text, NETWORK_FAILURE);
  await held.shift().continue().catch(() => {});
  await context.close();
});

test('a lending the server cannot record, and a re-login with an empty reply, show the network failure', async () => {
  const book = addBook('蒋六');
  const borrower = addBook('沈七');
  const { context, page } = await openWorkspace();
  await typeNumber(page, '#bookid', book);
  await typeNumber(page, '#borrowerid', borrower);
  await page.waitForFunction(() => document.querySelector('#borrowername').value === '沈七');

  // Another connection holds the write lock: the service ends with an empty 200 reply.
  const holder = spawnLockHolder();
  await holder.locked;
  await page.click('#btn_borrow');
  await dialog(page, '操作确认');
  const [reply] = await Promise.all([
    page.waitForResponse((r) => r.url().endsWith('/operateborrow.vexa')),
    page.click('.sweet-alert button.confirm'),
  ]);
  assert.deepEqual([reply.status(), await reply.text()], [200, '']);
  assert.equal((await dialog(page, '错误')).text, NETWORK_FAILURE);
  await holder.release();
  assert.equal(logRows(book).length, 0);
  assert.equal(await page.inputValue('#bookid'), book, 'the form stays for another try');
  await closeDialog(page);

  await page.route('**/checkloginoperate.vexa', (route) =>
    route.fulfill({ status: 200, contentType: 'text/json', body: '' }),
  );
  await expireSession(context);
  await paste(page, '#bookid', '');
  await paste(page, '#bookid', book);
  await page.locator('#div_login').waitFor({ state: 'visible' });
  await page.fill('#form_login input[name=password]', OPERATOR.password);
  await page.click('#btn_login');
  assert.equal((await dialog(page, '错误')).text, NETWORK_FAILURE);
  await context.close();
});

test('markup in the operator name and sign-in name is shown as text', async () => {
  const operator = { cid: `9"<&x'`, name: '<b>甲</b> & 乙', password: 'pw' };
  addOperator(operator);
  const { context, page } = await openWorkspace({ operator });
  assert.equal((await page.textContent('.panel-head')).trim(), `当前操作员：${operator.name}`);
  assert.equal(await page.locator('.panel-head b').count(), 0);
  assert.equal(await page.inputValue('#form_login input[name=username]'), operator.cid);
  await context.close();
});

test('without a console of its own the page still runs its script', async () => {
  const { context, page, problems } = await openWorkspace({
    prepare: (ctx) => ctx.addInitScript(() => delete window.console),
  });
  await page.route('**/getnamebycid.vexa', (route) => route.abort());
  await paste(page, '#bookid', freshCid());
  assert.equal((await dialog(page, '错误')).text, NETWORK_FAILURE);
  assert.equal(await page.evaluate(() => typeof console.log), 'function');
  assert.deepEqual(problems.filter((p) => p.startsWith('script error')), []);
  await context.close();
});

// A sqlite3 process that holds the database's write lock until released.
function spawnLockHolder() {
  const child = spawn('sqlite3', [path.join(server.home, 'vazur.db')], { stdio: ['pipe', 'pipe', 'inherit'] });
  child.stdin.write("BEGIN IMMEDIATE;\nSELECT 'locked';\n");
  const locked = new Promise((resolve) => {
    child.stdout.on('data', (chunk) => {
      if (String(chunk).includes('locked')) resolve();
    });
  });
  return {
    locked,
    release: () =>
      new Promise((resolve) => {
        child.once('exit', resolve);
        child.stdin.end('ROLLBACK;\n');
      }),
  };
}
