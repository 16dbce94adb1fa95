// The undo of a recorded event from a book's history page, by the keyboard: the 撤销 button on the
// newest event alone, the dialog that names the event and insists on a reason, Escape that records
// nothing, then an undone return and an undone lending, each followed by the book's state, the
// log's rows, the history and the report (struck through on screen and in print, the counts) and
// the CSV.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dialog, dialogGone, readDialog, sqlText } from './support.mjs';
import { addBook, freshCid, openAdmin, server, useAdminSite } from './admin.mjs';

useAdminSite({ ini: 'reports=1\n' });

// The local date-time text of `days` ago at 09:00.
function daysAgo(days, hour = 9) {
  const d = new Date();
  d.setHours(hour, 0, 0, 0);
  d.setDate(d.getDate() - days);
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(hour)}:00:00`;
}

// A book lent to 钱九 two days ago and, when `returned`, brought back yesterday.
function bookWithHistory(returned) {
  const book = addBook({ cid: freshCid(), name: `撤销${returned ? '归还' : '借出'}` });
  const lentAt = daysAgo(2);
  const log = (operation, time, reason) =>
    server.sql(
      'INSERT INTO OperationLog (CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, ' +
        'NameBorrow, Operation, TimeOP, BorrowReason, Signature) VALUES (' +
        [book.cid, book.name, '0000000001', '王五', '0000000009', '钱九', operation, time]
          .map(sqlText)
          .join(', ') +
        `, ${reason === null ? 'NULL' : sqlText(reason)}, 'SIG')`,
    );
  log('借出', lentAt, '复训');
  server.sql(`UPDATE UsrList SET TimeBorrow = ${sqlText(lentAt)}, BorrowReason = '复训' WHERE CID = ${sqlText(book.cid)}`);
  if (returned) {
    log('归还', daysAgo(1), null);
    server.sql(`UPDATE UsrList SET TimeBorrow = '', BorrowReason = '' WHERE CID = ${sqlText(book.cid)}`);
  }
  const ids = server.rows(`SELECT AutoID FROM OperationLog WHERE CIDBook = ${sqlText(book.cid)} ORDER BY AutoID`);
  return { ...book, lentAt, ids: ids.map((row) => row.AutoID) };
}

const state = (cid) =>
  server.rows(`SELECT TimeBorrow, BorrowReason FROM UsrList WHERE CID = ${sqlText(cid)}`)[0];
const logOf = (cid) =>
  server.rows(`SELECT AutoID, Operation, NameOperator, BorrowReason, UndoOf FROM OperationLog WHERE CIDBook = ${sqlText(cid)} ORDER BY AutoID`);

// The history's rows: their event cell and whether they are struck through.
const historyRows = (page) =>
  page.$$eval('tbody tr', (rows) =>
    rows.map((row) => ({
      event: row.querySelector('td[data-title="事件"]').childNodes[0].textContent.trim(),
      struck: getComputedStyle(row.cells[0]).textDecorationLine === 'line-through',
      button: row.querySelector('.undo-event') !== null,
    })),
  );

// The report's rows of the book `name`: number, event cell and struck, in the current media.
const reportRows = (page, name) =>
  page.$$eval(
    '.report-table tbody tr',
    (rows, wanted) =>
      rows
        .filter((row) => row.cells[3].textContent === wanted)
        .map((row) => ({
          id: Number(row.cells[0].textContent),
          event: row.cells[4].textContent,
          struck: getComputedStyle(row.cells[0]).textDecorationLine === 'line-through',
        })),
    name,
  );

// Opens the dialog of the 撤销 button with the keyboard, as a keyboard user does.
async function openUndo(page) {
  await page.focus('.undo-event');
  await page.keyboard.press('Enter');
  return dialog(page, '撤销这条记录？');
}

// Undoes the page's undoable event by the keyboard with `reason`; resolves on the page reloaded.
async function undoNewest(page, reason) {
  const shown = await openUndo(page);
  await page.keyboard.type(reason);
  await Promise.all([page.waitForEvent('load'), page.keyboard.press('Enter')]);
  return shown;
}

test('an undone return lends the book again, struck through in the history, the report and its print', async () => {
  const book = bookWithHistory(true);
  const [lendId, returnId] = book.ids;
  const { page, problems } = await openAdmin(`/viewdetail.vexa?cid=${book.cid}`);
  assert.deepEqual(await historyRows(page), [
    { event: '归还', struck: false, button: true },
    { event: '借出', struck: false, button: false },
  ]);

  // The dialog names the event; an empty reason is refused in place; Escape records nothing.
  const shown = await openUndo(page);
  assert.equal(shown.text.split('\n')[0].startsWith(`${daysAgo(1)} 归还（借出人 钱九），记录号 ${returnId}`), true);
  assert.equal(await page.evaluate(() => document.activeElement.tagName), 'INPUT');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('.sa-error-container').classList.contains('show'));
  assert.equal(await page.textContent('.sa-error-container p'), '请填写撤销原因');
  await page.keyboard.press('Escape');
  await dialogGone(page);
  assert.equal(logOf(book.cid).length, 2);

  await undoNewest(page, '还错了书');
  assert.deepEqual(state(book.cid), { TimeBorrow: book.lentAt, BorrowReason: '复训' });
  assert.deepEqual(logOf(book.cid), [
    { AutoID: lendId, Operation: '借出', NameOperator: '王五', BorrowReason: '复训', UndoOf: null },
    { AutoID: returnId, Operation: '归还', NameOperator: '王五', BorrowReason: null, UndoOf: null },
    { AutoID: returnId + 1, Operation: '撤销', NameOperator: '管理员', BorrowReason: '还错了书', UndoOf: returnId },
  ]);
  // The lending is the newest standing event now.
  assert.deepEqual(await historyRows(page), [
    { event: '撤销归还', struck: false, button: false },
    { event: '归还', struck: true, button: false },
    { event: '借出', struck: false, button: true },
  ]);

  await page.goto(server.url('/operationlog.vexa'));
  for (const media of ['screen', 'print']) {
    await page.emulateMedia({ media });
    assert.deepEqual(await reportRows(page, book.name), [
      { id: returnId + 1, event: `撤销（记录号 ${returnId}）`, struck: false },
      { id: returnId, event: '归还（已撤销）', struck: true },
      { id: lendId, event: '借出', struck: false },
    ], media);
  }
  await page.emulateMedia({ media: 'screen' });
  const csv = await (await page.context().request.get(server.url('/operationlog.vexa?format=csv'))).text();
  const lines = csv.split('\r\n');
  assert.equal(lines[0], '\uFEFF"记录号","操作时间","记录簿编号","记录簿","事件","经手人员工号","经手人","借出人员工号","借出人","借出事由","撤销记录号","已撤销"');
  const line = (id) => lines.find((l) => l.startsWith(`"${id}",`));
  assert.match(line(returnId + 1), new RegExp(`"撤销","Admin","管理员","0000000009","钱九","还错了书","${returnId}",""$`));
  assert.match(line(returnId), /"归还",.*,"","","是"$/);
  assert.match(line(lendId), /"借出",.*,"复训","",""$/);
  assert.deepEqual(problems, []);
});

test('an undone lending puts the book on the shelf and leaves the report counts without it', async () => {
  const book = bookWithHistory(false);
  const [lendId] = book.ids;
  const { page, problems } = await openAdmin('/operationlog.vexa');
  const lendings = async () => Number(await page.textContent('.figure-lendings'));
  const before = await lendings();
  const lent = Number(await page.textContent('.figure-lent'));

  await page.goto(server.url(`/viewdetail.vexa?cid=${book.cid}`));
  await undoNewest(page, '登记错了书');
  assert.deepEqual(state(book.cid), { TimeBorrow: '', BorrowReason: '' });
  assert.deepEqual(logOf(book.cid).map((row) => [row.Operation, row.UndoOf]), [
    ['借出', null],
    ['撤销', lendId],
  ]);
  assert.deepEqual(await historyRows(page), [
    { event: '撤销借出', struck: false, button: false },
    { event: '借出', struck: true, button: false },
  ]);

  await page.goto(server.url('/operationlog.vexa'));
  assert.equal(await lendings(), before - 1);
  assert.equal(Number(await page.textContent('.figure-lent')), lent - 1);
  assert.deepEqual(await reportRows(page, book.name), [
    { id: lendId + 1, event: `撤销（记录号 ${lendId}）`, struck: false },
    { id: lendId, event: '借出（已撤销）', struck: true },
  ]);
  const csv = await (await page.context().request.get(server.url('/operationlog.vexa?format=csv'))).text();
  assert.match(csv.split('\r\n').find((l) => l.startsWith(`"${lendId}",`)), /"借出",.*,"复训","","是"$/);
  assert.deepEqual(problems, []);
});

test('a page that the desk has overtaken is refused with a message and changes nothing', async () => {
  const book = bookWithHistory(true);
  const { page } = await openAdmin(`/viewdetail.vexa?cid=${book.cid}`);
  // Meanwhile the desk lends the book again.
  server.sql(
    'INSERT INTO OperationLog (CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, NameBorrow, ' +
      `Operation, TimeOP, BorrowReason, Signature) VALUES (${sqlText(book.cid)}, ${sqlText(book.name)}, ` +
      `'0000000001', '王五', '0000000009', '钱九', '借出', ${sqlText(daysAgo(0))}, '', 'SIG')`,
  );
  const before = logOf(book.cid);
  await openUndo(page);
  await page.keyboard.type('晚了');
  await page.keyboard.press('Enter');
  await dialog(page, '错误');
  assert.equal((await readDialog(page)).text, '该记录簿已有新的变化，请刷新页面后再撤销');
  assert.deepEqual(logOf(book.cid), before);
});
