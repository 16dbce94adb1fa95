// The administration log as the administrator reads it: a change made in the book editor shows
// at the top of 管理日志, reached from the menu, with its old and new values; the filter finds it
// and keeps it in the CSV link; the page changes nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addBook, bookRow, openAdmin, rowOf, save, server, typeInto, useAdminSite } from './admin.mjs';

useAdminSite();

const cells = (row) => row.locator('td').allInnerTexts();

test('a renumbering in the editor shows at the top of 管理日志, and its filter finds it', async () => {
  const book = addBook({ name: '张三', mobile: '13800000000' });
  const { page, problems } = await openAdmin('/adminusers.vexa?keywords=' + book.cid);
  const row = rowOf(page, book.cid);
  await row.locator('.btn_edit').click();
  await typeInto(row, 'name', '张三丰');
  await save(page, row);
  assert.equal(bookRow(book.cid)[0].Name, '张三丰');
  const renumbered = String(Number(book.cid) + 5000).padStart(10, '0');
  await row.locator('.btn_edit').click();
  await typeInto(row, 'cid', renumbered);
  await save(page, row);

  await Promise.all([page.waitForURL(/\/adminlog\.vexa$/), page.click('.nav-menu a:text-is("管理日志")')]);
  assert.equal(await page.title(), '管理日志 - 记录簿借还系统');
  assert.equal(await page.locator('.nav-menu li.active a').innerText(), '管理日志');
  const menu = await page.locator('.nav-menu li a, .nav-menu li button').allInnerTexts();
  assert.deepEqual(menu, ['记录簿管理', '操作员管理', '借阅人管理', '借阅情况', '报表打印', '管理日志', '退出登录']);
  const rows = page.locator('table.admin-log tbody tr');
  assert.equal(await rows.count(), 2);
  const [newest, before] = [await cells(rows.nth(0)), await cells(rows.nth(1))];
  const old = `员工号=${book.cid}; 身份证号=; 姓名=张三; 电话=13800000000`;
  const renamed = `员工号=${book.cid}; 身份证号=; 姓名=张三丰; 电话=13800000000`;
  assert.deepEqual(newest.slice(2), [
    'admin', '修改', '记录簿', `${book.cid} → ${renumbered}`, renamed,
    `员工号=${renumbered}; 身份证号=; 姓名=张三丰; 电话=13800000000`,
  ]);
  assert.deepEqual(before.slice(2), ['admin', '修改', '记录簿', book.cid, old, renamed]);
  assert.match(newest[1], /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);

  // The filter: the old name finds the first edit alone, and stays in the CSV link.
  await page.fill('.report-filter input[name=keywords]', '姓名=张三;');
  await Promise.all([page.waitForURL(/keywords=/), page.click('.report-filter button[type=submit]')]);
  assert.equal(await rows.count(), 1);
  assert.deepEqual((await cells(rows.nth(0))).slice(3, 5), ['修改', '记录簿']);
  assert.equal(await page.locator('.report-filter input[name=keywords]').inputValue(), '姓名=张三;');
  const csv = await page.locator('.report-filter a:text-is("导出CSV")').getAttribute('href');
  assert.equal(csv, `adminlog.vexa?keywords=${encodeURIComponent('姓名=张三;')}&format=csv`);
  const download = await page.request.get(server.url('/' + csv));
  const text = await download.text();
  assert.equal(text.split('\r\n').length, 3, 'the header, one row and the last line end');
  assert.match(text, /"修改","记录簿","[0-9]{10}","","员工号=/);

  // Read only: nothing on the page edits or posts.
  assert.equal(await page.locator('#btn_add, .btn_save, .btn_del, form[method=post]:not(.icon-sign-out)').count(), 0);
  assert.deepEqual(problems, []);
});
