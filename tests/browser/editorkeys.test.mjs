// The inline table editor worked from the keyboard alone, and what it does with a refusal: the
// caret goes where the next keystroke belongs and to the cell the refusal names.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dialog, dialogGone } from './support.mjs';
import {
  EDITING, SHOWN, addBook, bookRow, freshCid, listedRows, openAdmin, rowOf, rowState, useAdminSite,
} from './admin.mjs';

useAdminSite();

// The focused element: its id, or the field name and row position of a cell's input.
const focused = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    if (element.id) return element.id;
    const row = element.closest('#show_tbody > tr');
    const rowIndex = row ? [...row.parentNode.children].indexOf(row) : -1;
    return `${element.name || element.className}@${rowIndex}`;
  });

const settled = (page) => page.waitForFunction(() => jQuery.active === 0);

test('添加人员, typing, Tab and Enter save a row; the caret goes back to 添加人员; Escape cancels', async () => {
  const kept = addBook({ name: '周一' });
  const { context, page, posts } = await openAdmin();
  await page.focus('#btn_add');
  await page.keyboard.press('Enter');
  assert.equal(await focused(page), 'name@0');
  const cid = freshCid();
  await page.keyboard.type('吴二');
  await page.keyboard.press('Tab');
  await page.keyboard.type(cid);
  await page.keyboard.press('Tab');
  await page.keyboard.type('110101199001011234');
  await page.keyboard.press('Enter');
  await settled(page);
  assert.deepEqual(posts, [`action=add&id=&name=${encodeURIComponent('吴二')}&cid=${cid}&rid=110101199001011234&mobile=`]);
  const [stored] = bookRow(cid);
  assert.deepEqual(await rowState(listedRows(page).first()), {
    cells: ['吴二', cid, '110101199001011234', ''], id: String(stored.AutoID), buttons: SHOWN,
  });
  assert.equal(await focused(page), 'btn_add');

  // Escape on a new row drops it, sending nothing.
  await page.keyboard.press('Enter');
  await page.keyboard.type('不要');
  await page.keyboard.press('Escape');
  assert.equal(await listedRows(page).first().locator('input[name=cid]').getAttribute('value'), cid);
  assert.equal(await focused(page), 'btn_add');

  // Escape in an edited row puts the saved values back and the caret on its edit button.
  const row = rowOf(page, kept.cid);
  await row.locator('.btn_edit').click();
  assert.match(await focused(page), /^name@\d+$/);
  await page.keyboard.type('改了');
  await page.keyboard.press('Escape');
  assert.deepEqual((await rowState(row)).cells.slice(0, 2), ['周一', kept.cid]);
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('btn_edit')), true);
  assert.equal(posts.length, 1);
  await context.close();
});

test('a refused save keeps the row in edit mode, puts the caret into the cell it names, and its alert closes with Enter at once', async () => {
  const taken = addBook({ name: '郑三' });
  const mine = addBook({ name: '王四' });
  const { context, page } = await openAdmin(undefined, { prepare: (_, opened) => opened.clock.install() });
  const row = rowOf(page, mine.cid);
  await row.locator('.btn_edit').click();
  await row.locator('input[type=text][name=cid]').fill(taken.cid);
  await row.locator('input[type=text][name=name]').focus();
  // With time stopped, SweetAlert's own timer cannot make the alert take keys; ours must.
  await page.clock.pauseAt(Date.now() + 1000);
  await page.keyboard.press('Enter');
  await settled(page);
  assert.equal((await dialog(page, '错误')).text, `员工号:${taken.cid}已存在`);
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.querySelector('.sweet-alert').classList.contains('showSweetAlert')), false);
  await page.clock.resume();
  await dialogGone(page);
  const editing = await rowState(row);
  assert.deepEqual([editing.cells[1], editing.buttons], [{ saved: mine.cid, typed: taken.cid, enabled: true }, EDITING]);
  assert.match(await focused(page), /^cid@\d+$/);
  assert.equal(bookRow(mine.cid)[0].Name, '王四');
  await context.close();
});

test('the delete confirmation names the row; Escape keeps it, Enter deletes it', async () => {
  const book = addBook({ name: '冯五' });
  const { context, page, posts } = await openAdmin();
  const row = rowOf(page, book.cid);
  await row.locator('.btn_del').focus();
  await page.keyboard.press('Enter');
  const asked = await dialog(page, `确认删除 ${book.cid} 冯五?`);
  assert.equal(asked.text, '删除的记录无法被恢复!');
  await page.keyboard.press('Escape');
  await dialogGone(page);
  assert.equal(bookRow(book.cid).length, 1);
  assert.deepEqual(posts, []);

  await row.locator('.btn_del').focus();
  await page.keyboard.press('Enter');
  await dialog(page, `确认删除 ${book.cid} 冯五?`);
  await page.keyboard.press('Enter');
  await settled(page);
  await dialogGone(page);
  assert.equal(bookRow(book.cid).length, 0);
  assert.equal(await rowOf(page, book.cid).count(), 0);
  // Tab still moves through the page after the dialogs.
  await page.focus('#btn_add');
  await page.keyboard.press('Tab');
  assert.notEqual(await focused(page), 'btn_add');
  await context.close();
});
