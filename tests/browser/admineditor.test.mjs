// The inline table editor when a save does not go through: refused, answered "timeout" (the
// re-login box), answered with no usable body, or answered too late.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ADMIN_PASSWORD, closeDialog, dialog, expireSession } from './support.mjs';
import {
  BOOKS, EDITING, NETWORK_FAILURE, SHOWN, addBook, bookRow, listedRows, openAdmin, rowOf, rowState, save,
  server, typeInto, useAdminSite,
} from './admin.mjs';

useAdminSite();

test('a refused save shows the alert and keeps the typed values', async () => {
  const taken = addBook({ name: '甲' });
  const { context, page } = await openAdmin();
  await page.click('#btn_add');
  const row = listedRows(page).first();
  await typeInto(row, 'name', '乙');
  await typeInto(row, 'cid', taken.cid);
  await save(page, row);
  const shown = await dialog(page, '错误');
  assert.deepEqual([shown.text, shown.icon], [`员工号:${taken.cid}已存在`, 'sa-error']);
  await closeDialog(page);
  assert.deepEqual((await rowState(row)).cells.slice(0, 2), [
    { saved: null, typed: '乙', enabled: true },
    { saved: null, typed: taken.cid, enabled: true },
  ]);

  await typeInto(row, 'cid', '');
  await save(page, row);
  assert.equal((await dialog(page, '错误')).text, '员工号不能为空');
  await context.close();
});

test('a "timeout" reply keeps the row in edit mode and shows the re-login box; after signing in again the same save succeeds', async () => {
  const book = addBook({ name: '赵六' });
  const { context, page, posts } = await openAdmin();
  await page.evaluate(() => (window.notReloaded = true));
  const row = rowOf(page, book.cid);
  await row.locator('.btn_edit').click();
  await typeInto(row, 'name', '赵六六');
  await expireSession(server, context);
  await save(page, row);
  await page.locator('#div_login').waitFor({ state: 'visible' });
  assert.equal(await page.locator('#div_mask').isVisible(), true);
  const editing = await rowState(row);
  assert.deepEqual([editing.cells[0], editing.buttons], [{ saved: '赵六', typed: '赵六六', enabled: true }, EDITING]);
  assert.equal(bookRow(book.cid)[0].Name, '赵六');

  await page.fill('#form_login input[name=username]', 'admin');
  await page.fill('#form_login input[name=password]', 'wrong');
  await page.click('#btn_login');
  assert.equal((await dialog(page, '错误')).text, '用户名或密码错误！');
  await closeDialog(page);
  assert.equal(await page.locator('#div_login').isVisible(), true);

  await page.fill('#form_login input[name=password]', ADMIN_PASSWORD);
  await page.click('#btn_login');
  await page.locator('#div_login').waitFor({ state: 'hidden' });
  await page.locator('#div_mask').waitFor({ state: 'hidden' });
  await save(page, row);
  assert.equal(posts.at(-1), posts.at(-2), 'the same save is sent again');
  assert.equal(bookRow(book.cid)[0].Name, '赵六六');
  assert.deepEqual((await rowState(row)).buttons, SHOWN);
  assert.equal(await page.evaluate(() => window.notReloaded), true);

  // A delete answered "timeout" shows the box too and keeps the row.
  await expireSession(server, context);
  await row.locator('.btn_del').click();
  await dialog(page, `确认删除 ${book.cid} 赵六六?`);
  await page.click('.sweet-alert button.confirm');
  await page.locator('#div_login').waitFor({ state: 'visible' });
  assert.equal(await row.count(), 1);
  assert.equal(bookRow(book.cid).length, 1);
  await context.close();
});

test('a reply without a usable body shows the network failure and leaves the row as it was', async () => {
  const book = addBook({ name: '孙七' });
  const { context, page } = await openAdmin();
  const row = rowOf(page, book.cid);
  await row.locator('.btn_edit').click();
  await typeInto(row, 'name', '孙七七');
  const cases = [
    { name: 'empty body', reply: { status: 200, contentType: 'text/json', body: '' } },
    { name: 'not JSON', reply: { status: 200, contentType: 'text/html', body: '<html>busy</html>' } },
    { name: 'error status', reply: { status: 500, contentType: 'text/json', body: '{"result":"success"}' } },
    { name: 'no connection', reply: null },
  ];
  for (const c of cases) {
    await page.route('**/adminusersaction.vexa', (route) => (c.reply ? route.fulfill(c.reply) : route.abort()));
    await row.locator('.btn_save').click();
    assert.equal((await dialog(page, '错误')).text, NETWORK_FAILURE, c.name);
    await closeDialog(page);
    const state = await rowState(row);
    assert.deepEqual([state.cells[0], state.buttons], [{ saved: '孙七', typed: '孙七七', enabled: true }, EDITING], c.name);
    await page.unroute('**/adminusersaction.vexa');
  }

  // The service's own empty reply: an action it does not know.
  await page.evaluate(() => {
    window.urlPost = 'adminusersaction.vexa?action=unknown';
  });
  await row.locator('.btn_save').click();
  assert.equal((await dialog(page, '错误')).text, NETWORK_FAILURE);
  assert.equal(bookRow(book.cid)[0].Name, '孙七');
  await context.close();
});

test('a reply later than 5000 ms is a network failure, even when the change is made later', async () => {
  const book = addBook({ name: '周八' });
  const { context, page } = await openAdmin(BOOKS, { prepare: (ctx) => ctx.clock.install() });
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  const row = rowOf(page, book.cid);
  let routed;
  const arrived = new Promise((resolve) => (routed = resolve));
  let held;
  await page.route('**/adminusersaction.vexa', (route) => {
    held = route;
    routed();
  });
  await row.locator('.btn_edit').click();
  await typeInto(row, 'name', '周八八');
  await row.locator('.btn_save').click();
  await arrived;
  await page.clock.runFor(4999);
  await page.waitForTimeout(300);
  assert.equal(await page.locator('.sweet-alert').isVisible(), false);
  await page.clock.runFor(1);
  await page.clock.runFor(600);
  assert.equal((await dialog(page, '错误')).text, NETWORK_FAILURE);
  await held.continue().catch(() => {});
  await page.waitForTimeout(300);
  assert.deepEqual((await rowState(row)).cells[0], { saved: '周八', typed: '周八八', enabled: true });
  await context.close();
});
