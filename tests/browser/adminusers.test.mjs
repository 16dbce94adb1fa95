// Record-book administration in a real browser: the page, and the inline table editor adding,
// editing, cancelling and deleting rows against the real action service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { closeDialog, dialog } from './support.mjs';
import {
  EDITING, NEW, SHOWN, addBook, bookRow, freshCid, listedRows, openAdmin, rowOf, rowState, save, server,
  typeInto, useAdminSite,
} from './admin.mjs';

useAdminSite();

test('the administrator signs in to the record-book page, whose menu leads to the operators', async () => {
  const book = addBook({ name: '张三', rid: '110101199001011234', mobile: '13800000000' });
  const { context, page, problems } = await openAdmin();
  assert.equal(await page.title(), '人员信息管理 - 记录簿借还系统');
  assert.equal(await page.locator('#navbar1 li.active a').getAttribute('href'), 'adminusers.vexa');
  assert.deepEqual(await rowState(rowOf(page, book.cid)), {
    cells: ['张三', book.cid, '110101199001011234', '13800000000'],
    id: String(bookRow(book.cid)[0].AutoID),
    buttons: SHOWN,
  });
  assert.equal(await page.locator('#hide_tbody').isVisible(), false);
  assert.equal(await page.locator('#div_login').isVisible(), false);
  assert.equal(await page.locator('#div_mask').isVisible(), false);
  await page.waitForFunction(() => document.fonts.check('14px FontAwesome'));

  await Promise.all([page.waitForURL(/\/adminoperators\.vexa$/), page.click('text=操作员管理')]);
  assert.equal(await page.title(), '操作员管理 - 记录簿借还系统');
  assert.equal(await page.locator('#navbar1 li.active a').getAttribute('href'), 'adminoperators.vexa');
  assert.deepEqual(problems, []);
  await context.close();
});

test('add gives one blank row; saving it takes "autoid", and a later save of that row sends "edit"', async () => {
  server.sql('DELETE FROM UsrList');
  const { context, page, posts } = await openAdmin();
  assert.equal(await listedRows(page).count(), 0);
  await page.click('#btn_add');
  await page.click('#btn_add');
  assert.equal(await listedRows(page).count(), 1);
  // The last row: a later add inserts above it.
  const row = listedRows(page).last();
  assert.deepEqual(await rowState(row), {
    cells: ['name', 'cid', 'rid', 'mobile'].map(() => ({ saved: null, typed: '', enabled: true })),
    id: '',
    buttons: NEW,
  });
  const placeholders = await row.locator('input[type=text]').evaluateAll((all) => all.map((i) => i.placeholder));
  assert.deepEqual(placeholders, ['姓名', '员工号', '身份证号', '电话']);

  const cid = freshCid();
  await typeInto(row, 'name', '李 四');
  await typeInto(row, 'cid', cid);
  await typeInto(row, 'rid', '110101');
  await typeInto(row, 'mobile', '139');
  await save(page, row);
  assert.deepEqual(posts, [`action=add&id=&name=${encodeURIComponent('李')}+${encodeURIComponent('四')}&cid=${cid}&rid=110101&mobile=139`]);
  const [stored] = bookRow(cid);
  assert.deepEqual(stored, { AutoID: stored.AutoID, CID: cid, RID: '110101', Name: '李 四', Mobile: '139' });
  assert.deepEqual(await rowState(row), {
    cells: ['李 四', cid, '110101', '139'],
    id: String(stored.AutoID),
    buttons: SHOWN,
  });

  // The saved row is no longer new: add inserts a blank row above it.
  await page.click('#btn_add');
  assert.equal(await listedRows(page).count(), 2);
  assert.equal((await rowState(listedRows(page).first())).id, '');
  assert.equal((await rowState(listedRows(page).nth(1))).id, String(stored.AutoID));

  await row.locator('.btn_edit').click();
  assert.deepEqual((await rowState(row)).buttons, EDITING);
  await typeInto(row, 'mobile', '13900000000');
  await save(page, row);
  assert.equal(posts[1], `action=edit&id=${stored.AutoID}&name=${encodeURIComponent('李')}+${encodeURIComponent('四')}&cid=${cid}&rid=110101&mobile=13900000000`);
  assert.equal(bookRow(cid)[0].Mobile, '13900000000');
  assert.equal(server.rows('SELECT count(*) AS n FROM UsrList')[0].n, 1);
  assert.deepEqual(await rowState(row), {
    cells: ['李 四', cid, '110101', '13900000000'],
    id: String(stored.AutoID),
    buttons: SHOWN,
  });
  await context.close();
});

test('a value with an apostrophe, a double quote and "<" survives edit, cancel and save', async () => {
  const tricky = `O'Neil "<b>x</b>" <script>`;
  const book = addBook({ name: tricky, rid: `1'2"3<4`, mobile: '&amp;' });
  const { context, page, posts } = await openAdmin();
  const row = rowOf(page, book.cid);
  const shown = { cells: [tricky, book.cid, `1'2"3<4`, '&amp;'], id: String(bookRow(book.cid)[0].AutoID), buttons: SHOWN };
  assert.deepEqual(await rowState(row), shown);

  await row.locator('.btn_edit').click();
  assert.deepEqual(await rowState(row), {
    cells: shown.cells.map((value) => ({ saved: value, typed: value, enabled: true })),
    id: shown.id,
    buttons: EDITING,
  });
  await typeInto(row, 'name', 'typed over');
  await typeInto(row, 'mobile', '');
  await row.locator('.btn_cancel').click();
  assert.deepEqual(await rowState(row), shown);
  assert.deepEqual(posts, [], 'cancel sends nothing');

  // Saved unchanged: the exact values go to the server and come back into the cells.
  await row.locator('.btn_edit').click();
  await save(page, row);
  assert.deepEqual([...new URLSearchParams(posts[0])], [
    ['action', 'edit'], ['id', shown.id], ['name', tricky], ['cid', book.cid], ['rid', `1'2"3<4`], ['mobile', '&amp;'],
  ]);
  assert.deepEqual(await rowState(row), shown);

  const other = `a'b"c<d>&e`;
  await row.locator('.btn_edit').click();
  await typeInto(row, 'name', other);
  await save(page, row);
  assert.equal(bookRow(book.cid)[0].Name, other);
  assert.deepEqual((await rowState(row)).cells[0], other);
  await page.reload();
  assert.deepEqual((await rowState(rowOf(page, book.cid))).cells[0], other);
  await context.close();
});

test('deleting asks first; a new row goes without a request, a saved one is deleted on the server', async () => {
  const book = addBook({ name: '王五' });
  const { context, page, posts } = await openAdmin();

  await page.click('#btn_add');
  const blank = listedRows(page).first();
  await typeInto(blank, 'cid', freshCid());
  await blank.locator('.btn_del').click();
  assert.deepEqual(await dialog(page, '确认删除?'), {
    text: '删除的记录无法被恢复!',
    icon: 'sa-warning',
    confirm: '确认删除',
    confirmColour: 'rgb(221, 107, 85)',
    cancel: '取消操作',
  });
  await closeDialog(page, 'cancel');
  assert.equal((await rowState(listedRows(page).first())).id, '', 'cancelled: the row stays');
  await blank.locator('.btn_del').click();
  await dialog(page, '确认删除?');
  await closeDialog(page);
  assert.equal(await listedRows(page).first().locator('input[name=id]').inputValue(), String(bookRow(book.cid)[0].AutoID));
  await page.waitForTimeout(300);
  assert.deepEqual(posts, []);

  const row = rowOf(page, book.cid);
  const id = String(bookRow(book.cid)[0].AutoID);
  await row.locator('.btn_del').click();
  await dialog(page, `确认删除 ${book.cid} 王五?`);
  const reply = page.waitForResponse((response) => response.url().endsWith('/adminusersaction.vexa'));
  await page.click('.sweet-alert button.confirm');
  await reply;
  await row.waitFor({ state: 'detached' });
  assert.deepEqual(posts, [`action=del&id=${id}`]);
  assert.deepEqual(bookRow(book.cid), []);
  await page.waitForFunction(() => getComputedStyle(document.querySelector('.sweet-alert')).display === 'none');
  await context.close();
});
