// Operator administration in a real browser: new operators without a password, and passwords
// kept, cleared or set through the password cell, which never shows a password or its digest.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sqlText } from './support.mjs';
import {
  NEW, OPERATORS, SHOWN, digestOf, freshCid, listedRows, openAdmin, operatorRow, operatorSignIn, rowOf,
  rowState, save, server, typeInto, useAdminSite,
} from './admin.mjs';

useAdminSite();

test('a new operator row posts an empty password, and editing makes the password cell editable', async () => {
  const { context, page, posts } = await openAdmin(OPERATORS);
  await page.click('#btn_add');
  await page.click('#btn_add');
  const row = listedRows(page).first();
  assert.deepEqual(await rowState(row), {
    cells: [
      { saved: null, typed: '', enabled: true },
      { saved: null, typed: '', enabled: true },
      { saved: null, typed: '', enabled: false },
    ],
    id: '',
    buttons: NEW,
  });
  assert.equal(await row.locator('input[name=password]').getAttribute('placeholder'), '新添加人员密码为空白');
  const cid = freshCid();
  await typeInto(row, 'name', '钱九');
  await typeInto(row, 'cid', cid);
  await save(page, row);
  assert.deepEqual(posts, [`action=add&id=&name=${encodeURIComponent('钱九')}&cid=${cid}&password=`]);
  const [stored] = operatorRow(cid);
  assert.deepEqual(stored, { AutoID: stored.AutoID, CID: cid, Name: '钱九', Password: '' });
  assert.deepEqual(await rowState(row), { cells: ['钱九', cid, '未设置'], id: String(stored.AutoID), buttons: SHOWN });

  await row.locator('.btn_edit').click();
  assert.deepEqual((await rowState(row)).cells[2], { saved: '未设置', typed: '', enabled: true, password: true });
  await context.close();
});

test('clearing an operator\'s password lets the next sign-in store a new one; typing one sets it', async () => {
  const cid = freshCid();
  server.sql(`INSERT INTO Operators (CID, Name, Password) VALUES (${sqlText(cid)}, '吴十', ${sqlText(digestOf(cid, 'old-pw'))})`);
  assert.equal((await operatorSignIn(cid, 'old-pw')).landed, '/operate.vexa');

  const { context, page, posts } = await openAdmin(OPERATORS);
  const row = rowOf(page, cid);
  assert.deepEqual((await rowState(row)).cells, ['吴十', cid, '已设置']);
  const header = await page.locator('#tb thead th').nth(2).textContent();
  assert.equal(header, '密码（留空保存：下次登录时设置新密码；输入：设为新密码）');

  // Saved untouched, the password is not sent and stays; the input only stands for it.
  await row.locator('.btn_edit').click();
  const edited = (await rowState(row)).cells[2];
  assert.equal(edited.password, true);
  assert.notEqual(edited.typed, '');
  assert.doesNotMatch(edited.typed, /[0-9A-F]{32}/i);
  await save(page, row);
  assert.equal(posts.at(-1), `action=edit&id=${operatorRow(cid)[0].AutoID}&name=${encodeURIComponent('吴十')}&cid=${cid}`);
  assert.equal(operatorRow(cid)[0].Password, digestOf(cid, 'old-pw'));
  assert.deepEqual((await rowState(row)).cells[2], '已设置');

  // Emptied: the next sign-in stores what is typed then.
  await row.locator('.btn_edit').click();
  await typeInto(row, 'password', '');
  await save(page, row);
  assert.deepEqual((await rowState(row)).cells[2], '未设置');
  assert.equal(posts.at(-1), `action=edit&id=${operatorRow(cid)[0].AutoID}&name=${encodeURIComponent('吴十')}&cid=${cid}&password=`);
  assert.equal(operatorRow(cid)[0].Password, '');
  const first = await operatorSignIn(cid, 'chosen-pw');
  assert.equal(first.landed, '/operate.vexa');
  assert.match(first.alerts[0], /^吴十 您好，这是您第一次登录。/);
  assert.equal(operatorRow(cid)[0].Password, digestOf(cid, 'chosen-pw'));

  // Typed: stored as its digest, never as the text, and the operator signs in with it; the cell
  // does not show what was typed.
  await row.locator('.btn_edit').click();
  await typeInto(row, 'password', 'typed-pw');
  await save(page, row);
  assert.deepEqual((await rowState(row)).cells[2], '已设置');
  assert.equal(operatorRow(cid)[0].Password, digestOf(cid, 'typed-pw'));
  assert.deepEqual(await operatorSignIn(cid, 'chosen-pw'), {
    alerts: ['用户名或密码错误，若忘记密码，请联系管理员。'],
    landed: '/login.vexa',
  });
  assert.deepEqual(await operatorSignIn(cid, 'typed-pw'), { alerts: [], landed: '/operate.vexa' });

  // After a reload the listing says the password is set; no digest is anywhere in the page.
  await page.reload();
  assert.deepEqual((await rowState(rowOf(page, cid))).cells[2], '已设置');
  assert.doesNotMatch(await page.content(), /[0-9A-F]{32}/i);
  assert.doesNotMatch(await page.content(), /typed-pw/);
  await context.close();
});
