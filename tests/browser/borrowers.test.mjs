// The register of borrowers who own no book: kept by the administrator with the book list's inline
// editor from the keyboard, and found by the desk's borrower lookup; a number nobody is registered
// under gets a plain note instead of an error dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { operatorDigest, signInOperator, signOutByMenu, sqlText } from './support.mjs';
import { addBook, freshCid, listedRows, openAdmin, rowState, server, SHOWN, useAdminSite } from './admin.mjs';

useAdminSite();

const borrowerRow = (cid) =>
  server.rows(`SELECT AutoID, CID, Name, Department, Mobile FROM Borrowers WHERE CID = ${sqlText(cid)}`);

test('the administrator adds a borrower from the keyboard on 借阅人管理', async () => {
  const { page, posts, problems } = await openAdmin('/adminborrowers.vexa');
  assert.equal(await page.title(), '借阅人管理 - 记录簿借还系统');
  assert.equal(await page.locator('.nav-menu li.active a').innerText(), '借阅人管理');
  const cid = freshCid();
  await page.focus('#btn_add');
  await page.keyboard.press('Enter');
  await page.keyboard.type('冯八');
  await page.keyboard.press('Tab');
  await page.keyboard.type(cid);
  await page.keyboard.press('Tab');
  await page.keyboard.type('档案室');
  await page.keyboard.press('Tab');
  await page.keyboard.type('13900000000');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => jQuery.active === 0 && document.activeElement.id === 'btn_add');
  assert.deepEqual(posts, [
    `action=add&id=&name=${encodeURIComponent('冯八')}&cid=${cid}` +
      `&department=${encodeURIComponent('档案室')}&mobile=13900000000`,
  ]);
  const [stored] = borrowerRow(cid);
  assert.deepEqual(stored, { AutoID: stored.AutoID, CID: cid, Name: '冯八', Department: '档案室', Mobile: '13900000000' });
  assert.deepEqual(await rowState(listedRows(page).first()), {
    cells: ['冯八', cid, '档案室', '13900000000'], id: String(stored.AutoID), buttons: SHOWN,
  });
  assert.deepEqual(problems, []);
});

test('the desk finds a registered borrower by number and notes an unknown one without a dialog', async () => {
  const operator = { cid: freshCid(), password: 'secret-9' };
  server.sql(`INSERT INTO Operators (CID, Name, Password) VALUES (${sqlText(operator.cid)}, '王五', ${sqlText(operatorDigest(operator.cid, operator.password))})`);
  const book = addBook({ name: '陈九' });
  const registered = freshCid();
  server.sql(`INSERT INTO Borrowers (CID, Name, Department, Mobile) VALUES (${sqlText(registered)}, '卫十', '仓库', '')`);
  const { page, problems } = await openAdmin('/adminborrowers.vexa');
  await signOutByMenu(page);
  await signInOperator(page, server, operator);

  await page.focus('#bookid');
  await page.keyboard.type(book.cid);
  await page.waitForFunction(() => document.querySelector('#bookname').value === '陈九');
  await page.focus('#borrowerid');
  await page.keyboard.type(registered);
  await page.waitForFunction(() => document.querySelector('#borrowername').value === '卫十');
  assert.equal(await page.locator('#borrower_note').count(), 0);

  const stranger = freshCid();
  await page.fill('#borrowerid', '');
  await page.focus('#borrowerid');
  await page.keyboard.type(stranger);
  await page.waitForSelector('#borrower_note:visible');
  assert.equal(await page.textContent('#borrower_note'), '未登记的员工号，请输入借出人姓名');
  assert.equal(await page.inputValue('#borrowername'), '');
  assert.equal(await page.locator('.sweet-alert.showSweetAlert').count(), 0);
  // A registered number again takes the note away.
  await page.fill('#borrowerid', '');
  await page.focus('#borrowerid');
  await page.keyboard.type(registered);
  await page.waitForFunction(() => document.querySelector('#borrowername').value === '卫十');
  assert.equal(await page.locator('#borrower_note').isVisible(), false);
  assert.deepEqual(problems, []);
});
