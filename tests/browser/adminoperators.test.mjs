// Operator administration in a real browser: new operators without a password, and passwords
// kept, cleared or set through the password cell.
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
  assert.deepEqual(await rowState(row), { cells: ['钱九', cid, ''], id: String(stored.AutoID), buttons: SHOWN });

  await row.locator('.btn_edit').click();
  assert.deepEqual((await rowState(row)).cells[2], { saved: '', typed: '', enabled: true });
  await context.close();
});

test('clearing an operator\'s password lets the next sign-in store a new one; typing one sets it', async () => {
  const cid = freshCid();
  server.sql(`INSERT INTO Operators (CID, Name, Password) VALUES (${sqlText(cid)}, '吴十', ${sqlText(digestOf(cid, 'old-pw'))})`);
  assert.equal((await operatorSignIn(cid, 'old-pw')).landed, '/operate.vexa');

  const { context, page, posts } = await openAdmin(OPERATORS);
  const row = rowOf(page, cid);
  assert.deepEqual((await rowState(row)).cells, ['吴十', cid, digestOf(cid, 'old-pw')]);

  // Saved as listed, the digest stays and so does the password.
  await row.locator('.btn_edit').click();
  await save(page, row);
  assert.equal(operatorRow(cid)[0].Password, digestOf(cid, 'old-pw'));

  // Emptied: the next sign-in stores what is typed then.
  await row.locator('.btn_edit').click();
  await typeInto(row, 'password', '');
  await save(page, row);
  assert.equal(posts.at(-1), `action=edit&id=${operatorRow(cid)[0].AutoID}&name=${encodeURIComponent('吴十')}&cid=${cid}&password=`);
  assert.equal(operatorRow(cid)[0].Password, '');
  const first = await operatorSignIn(cid, 'chosen-pw');
  assert.equal(first.landed, '/operate.vexa');
  assert.match(first.alerts[0], /^吴十 您好，这是您第一次登录。/);
  assert.equal(operatorRow(cid)[0].Password, digestOf(cid, 'chosen-pw'));

  // Typed: stored as its digest, never as the text, and the operator signs in with it.
  await row.locator('.btn_edit').click();
  await typeInto(row, 'password', 'typed-pw');
  await save(page, row);
  assert.equal(operatorRow(cid)[0].Password, digestOf(cid, 'typed-pw'));
  assert.deepEqual(await operatorSignIn(cid, 'chosen-pw'), {
    alerts: ['密码不正确，若忘记密码，请联系管理员。'],
    landed: '/login.vexa',
  });
  assert.deepEqual(await operatorSignIn(cid, 'typed-pw'), { alerts: [], landed: '/operate.vexa' });

  // After a reload the listing shows the digest again, never the text.
  await page.reload();
  assert.deepEqual((await rowState(rowOf(page, cid))).cells[2], digestOf(cid, 'typed-pw'));
  await context.close();
});
