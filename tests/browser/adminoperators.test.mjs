// Operator administration in a real browser: a new or reset operator gets a one-time password
// (typed, or made by the server and shown once), with which the operator chooses their own; the
// password cell never shows a password or its digest.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { closeDialog, signOutByMenu, sqlText } from './support.mjs';
import {
  NEW, OPERATORS, SHOWN, digestOf, freshCid, listedRows, openAdmin, operatorRow, operatorSignIn, rowOf,
  rowState, save, server, typeInto, useAdminSite,
} from './admin.mjs';

useAdminSite();

// Waits for the dialog that shows a new one-time password; returns the password and closes it.
async function shownOneTimePassword(page) {
  const title = await page.waitForFunction(() => {
    const modal = document.querySelector('.sweet-alert');
    const text = modal?.classList.contains('visible') ? modal.querySelector('h2').textContent : '';
    return text.startsWith('一次性密码：') && text;
  });
  const password = (await title.jsonValue()).slice('一次性密码：'.length);
  assert.match(await page.textContent('.sweet-alert > p'), /只显示这一次/);
  await closeDialog(page);
  return password;
}

test('a new operator row left without a password gets a one-time password, shown once', async () => {
  const { context, page, posts } = await openAdmin(OPERATORS);
  await page.click('#btn_add');
  await page.click('#btn_add');
  const row = listedRows(page).first();
  assert.deepEqual(await rowState(row), {
    cells: [
      { saved: null, typed: '', enabled: true },
      { saved: null, typed: '', enabled: true },
      { saved: null, typed: '', enabled: true },
      { saved: null, typed: 'operator', enabled: true, choice: true },
    ],
    id: '',
    buttons: NEW,
  });
  assert.equal(await row.locator('input[name=password]').getAttribute('placeholder'), '留空：自动生成一次性密码');
  const cid = freshCid();
  await typeInto(row, 'name', '钱九');
  await typeInto(row, 'cid', cid);
  await save(page, row);
  assert.deepEqual(posts, [`action=add&id=&name=${encodeURIComponent('钱九')}&cid=${cid}&password=&role=operator`]);
  const given = await shownOneTimePassword(page);
  assert.match(given, /^[A-Za-z0-9]{10}$/);
  const [stored] = operatorRow(cid);
  assert.deepEqual(stored, { AutoID: stored.AutoID, CID: cid, Name: '钱九', Password: `ONCE:${digestOf(cid, given)}` });
  assert.deepEqual(await rowState(row), { cells: ['钱九', cid, '一次性密码', '值班员 (operator)'], id: String(stored.AutoID), buttons: SHOWN });
  assert.equal((await operatorSignIn(cid, given)).landed, '/choosepassword.vexa');
  assert.doesNotMatch(await page.textContent('#tb'), new RegExp(given));
  await context.close();
});

test('a reset gives a one-time password, with which the operator chooses their own', async () => {
  const cid = freshCid();
  server.sql(`INSERT INTO Operators (CID, Name, Password) VALUES (${sqlText(cid)}, '吴十', ${sqlText(digestOf(cid, 'old-pw'))})`);
  assert.equal((await operatorSignIn(cid, 'old-pw')).landed, '/operate.vexa');

  const { context, page, posts } = await openAdmin(OPERATORS);
  const row = rowOf(page, cid);
  assert.deepEqual((await rowState(row)).cells, ['吴十', cid, '已设置', '值班员 (operator)']);
  const header = await page.locator('#tb thead th').nth(2).textContent();
  assert.equal(header, '密码（留空保存：生成一次性密码；输入：设为一次性密码）');

  // Saved untouched, the password is not sent and stays; the input only stands for it.
  await row.locator('.btn_edit').click();
  const edited = (await rowState(row)).cells[2];
  assert.equal(edited.password, true);
  assert.notEqual(edited.typed, '');
  assert.doesNotMatch(edited.typed, /[0-9A-F]{32}/i);
  await save(page, row);
  assert.equal(posts.at(-1), `action=edit&id=${operatorRow(cid)[0].AutoID}&name=${encodeURIComponent('吴十')}&cid=${cid}&role=operator`);
  assert.equal(operatorRow(cid)[0].Password, digestOf(cid, 'old-pw'));
  assert.deepEqual((await rowState(row)).cells[2], '已设置');

  // Emptied: a new one-time password, shown once; the old password no longer signs in.
  await row.locator('.btn_edit').click();
  await typeInto(row, 'password', '');
  await save(page, row);
  const given = await shownOneTimePassword(page);
  assert.deepEqual((await rowState(row)).cells[2], '一次性密码');
  assert.equal(operatorRow(cid)[0].Password, `ONCE:${digestOf(cid, given)}`);
  assert.equal((await operatorSignIn(cid, 'old-pw')).landed, '/login.vexa');

  // The operator signs in with it and must choose a password of their own first.
  const desk = await openAdmin(OPERATORS);  // a browser of its own
  await signOutByMenu(desk.page);
  await desk.page.fill('input[name=username]', cid);
  await desk.page.fill('input[name=password]', given);
  await Promise.all([desk.page.waitForURL(/\/choosepassword\.vexa$/), desk.page.click('button[type=submit]')]);
  assert.equal(await desk.page.title(), '设置新密码 - 记录簿借还系统');
  await desk.page.fill('input[name=newpassword]', 'chosen-pw');
  await desk.page.fill('input[name=newpassword2]', 'chosen-pw');
  desk.page.on('dialog', (shown) => shown.accept());
  await Promise.all([desk.page.waitForURL(/\/operate\.vexa$/), desk.page.click('button[type=submit]')]);
  assert.equal(operatorRow(cid)[0].Password, digestOf(cid, 'chosen-pw'));
  await desk.context.close();

  // Typed: that text is the one-time password, stored as its digest; the cell does not show it.
  await row.locator('.btn_edit').click();
  await typeInto(row, 'password', 'typed-pw');
  await save(page, row);
  assert.deepEqual((await rowState(row)).cells[2], '一次性密码');
  assert.equal(operatorRow(cid)[0].Password, `ONCE:${digestOf(cid, 'typed-pw')}`);
  assert.equal((await operatorSignIn(cid, 'typed-pw')).landed, '/choosepassword.vexa');

  // After a reload the listing says so; no digest is anywhere in the page.
  await page.reload();
  assert.deepEqual((await rowState(rowOf(page, cid))).cells[2], '一次性密码');
  assert.doesNotMatch(await page.content(), /[0-9A-F]{32}/i);
  assert.doesNotMatch(await page.content(), /typed-pw/);
  await context.close();
});
