// Roles in a real browser: the administrator sets an operator's role in the operator editor from
// a list of the roles' names, and a viewer signs in to the list, with a menu that has no desk.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { closeDialog, sqlText, watchedPage } from './support.mjs';
import {
  EDITING, OPERATORS, SHOWN, browser, digestOf, freshCid, openAdmin, rowOf, rowState, save, server, useAdminSite,
} from './admin.mjs';

useAdminSite();

const roleOf = (cid) => server.rows(`SELECT Role FROM Operators WHERE CID = ${sqlText(cid)}`)[0].Role;

test('the operator editor offers the roles by name and stores the one chosen', async () => {
  const cid = freshCid();
  server.sql(`INSERT INTO Operators (CID, Name, Password) VALUES (${sqlText(cid)}, '孙七', ${sqlText(digestOf(cid, 'pw-1234'))})`);
  const { context, page, posts, problems } = await openAdmin(OPERATORS);
  assert.equal(await page.locator('#tb thead th').nth(3).textContent(), '角色');
  const row = rowOf(page, cid);
  assert.equal((await rowState(row)).cells[3], '值班员 (operator)');

  await row.locator('.btn_edit').click();
  const list = row.locator('select[name=role]');
  assert.deepEqual(await list.locator('option').allTextContents(), ['值班员', '主管', '查阅', '管理员']);
  assert.deepEqual((await rowState(row)).cells[3], { saved: 'operator', typed: 'operator', enabled: true, choice: true });
  // Cancelled, the row shows the stored role again.
  await list.selectOption('viewer');
  await row.locator('.btn_cancel').click();
  assert.equal((await rowState(row)).cells[3], '值班员 (operator)');
  assert.equal(roleOf(cid), 'operator');

  // Chosen from the keyboard and saved with Enter.
  await row.locator('.btn_edit').click();
  await list.focus();
  await list.selectOption('supervisor');
  assert.deepEqual((await rowState(row)).buttons, EDITING);
  await list.press('Enter');
  await page.waitForFunction(() => jQuery.active === 0);
  assert.match(posts.at(-1), /&role=supervisor$/);
  assert.equal(roleOf(cid), 'supervisor');
  const saved = await rowState(row);
  assert.equal(saved.cells[3], '主管 (supervisor)');
  assert.deepEqual(saved.buttons, SHOWN);

  // A new row starts as 值班员 and can be made an administrator.
  await page.click('#btn_add');
  const fresh = page.locator('#show_tbody > tr').first();
  const newCid = freshCid();
  await fresh.locator('input[name=name]').fill('周八');
  await fresh.locator('input[name=cid]').fill(newCid);
  assert.equal(await fresh.locator('select[name=role]').inputValue(), 'operator');
  await fresh.locator('select[name=role]').selectOption({ label: '管理员' });
  await save(page, fresh);
  assert.equal(roleOf(newCid), 'admin');
  await closeDialog(page);

  await page.reload();
  assert.equal((await rowState(rowOf(page, cid))).cells[3], '主管 (supervisor)');
  assert.equal((await rowState(rowOf(page, newCid))).cells[3], '管理员 (admin)');
  assert.deepEqual(problems, []);
  await context.close();
});

test('a viewer lands on the list, under a menu without the desk, and cannot open the desk', async () => {
  const cid = freshCid();
  server.sql(`INSERT INTO Operators (CID, Name, Password, Role) VALUES (${sqlText(cid)}, '郑九', ${sqlText(digestOf(cid, 'pw-5678'))}, 'viewer')`);
  const { context, page, problems } = await watchedPage(browser);
  await page.goto(server.url('/login.vexa'));
  await page.fill('input[name=username]', cid);
  await page.fill('input[name=password]', 'pw-5678');
  await Promise.all([page.waitForURL(/\/viewbooks\.vexa$/), page.click('button[type=submit]')]);
  const menu = await page.locator('#navbar1 li a').allTextContents();
  assert.deepEqual(menu, ['记录查看']);
  assert.equal(await page.locator('a[href="operate.vexa"]').count(), 0);
  await page.goto(server.url('/operate.vexa'));
  assert.match(page.url(), /\/viewbooks\.vexa$/);
  assert.deepEqual(problems, []);
  await context.close();
});
