// 导入 on the book list and the borrower register: real files (an .xlsx written by openpyxl, CSV
// in UTF-8 and in GBK) picked in the page, the server's preview, 确认导入, and what the database
// holds afterwards; files the page refuses before sending anything.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { closeDialog, dialog, sqlText } from './support.mjs';
import { addBook, openAdmin, server, useAdminSite } from './admin.mjs';

useAdminSite();

const folder = mkdtempSync(join(tmpdir(), 'rb-import-'));

// Runs `script` with Debian's Python (its openpyxl), with the folder as its first argument.
function python(script) {
  const run = spawnSync('/usr/bin/python3', ['-c', script, folder], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
}

const books = (cids) =>
  server.rows(`SELECT CID, Name, RID, Mobile, TimeBorrow FROM UsrList WHERE CID IN (${cids.map(sqlText).join(', ')}) ORDER BY AutoID`);

// Picks `file` on the page; resolves with what the preview shows.
async function preview(page, file) {
  await page.setInputFiles('#file_import', file);
  await page.waitForSelector('#div_import', { state: 'visible' });
  return {
    summary: await page.locator('#import_summary').innerText(),
    rows: await page.locator('#import_rows tbody tr').evaluateAll((trs) =>
      trs.map((tr) => [...tr.cells].map((td) => td.textContent).join(' | '))),
  };
}

async function apply(page) {
  const shown = page.locator('#btn_import_apply');
  await shown.click();
  const done = await dialog(page, '导入完成');
  await Promise.all([page.waitForEvent('load'), page.click('.sweet-alert button.confirm')]);
  return done.text;
}

test('an .xlsx from openpyxl: numeric and text numbers, a bad row, a duplicate and a book that is out', async () => {
  const lent = addBook({ cid: '0000400001', name: '借出的', rid: 'r', mobile: 'm' });
  server.sql(`UPDATE UsrList SET TimeBorrow = '2026-12-01 09:00:00', BorrowReason = '培训' WHERE CID = ${sqlText(lent.cid)}`);
  python(`
import openpyxl, sys
book = openpyxl.Workbook()
sheet = book.active
sheet.append(['姓名', '员工号', '身份证号', '电话'])
sheet.append(['周一', 40244532, '110101199001011234', 13800000001])
sheet.append(['吴二', '0040678901', None, '010-1234'])
sheet.append([None, '0040000777', None, None])
sheet.append(['郑三', '0040678901'])
sheet.append(['借出改名', 400001, 'r', '139'])
sheet.append(['王五', 'abc'])
book.save(sys.argv[1] + '/books.xlsx')
`);
  const { page, problems } = await openAdmin();
  const shown = await preview(page, join(folder, 'books.xlsx'));
  assert.equal(shown.summary, '新增 2 行，修改 1 行，不变 0 行，不能导入 3 行');
  assert.deepEqual(shown.rows, [
    '4 | 0040000777 |  | 姓名不能为空',
    '5 | 0040678901 | 郑三 | 员工号与第3行重复',
    '7 | abc | 王五 | 员工号必须是10位数字',
    '2 | 0040244532 | 周一 | 新增',
    '3 | 0040678901 | 吴二 | 新增',
    '6 | 0000400001 | 借出改名 | 修改',
  ]);
  assert.deepEqual(books(['0040244532', '0040678901']), [], 'the preview writes nothing');

  assert.equal(await apply(page), '新增 2 行，修改 1 行，不变 0 行，不能导入 3 行');
  assert.deepEqual(books(['0000400001', '0040244532', '0040678901']), [
    { CID: '0000400001', Name: '借出改名', RID: 'r', Mobile: '139', TimeBorrow: '2026-12-01 09:00:00' },
    { CID: '0040244532', Name: '周一', RID: '110101199001011234', Mobile: '13800000001', TimeBorrow: null },
    { CID: '0040678901', Name: '吴二', RID: '', Mobile: '010-1234', TimeBorrow: null },
  ]);
  assert.equal(await page.locator('#div_import').isVisible(), false);
  assert.deepEqual(problems, []);
});

test('CSV in UTF-8 and in GBK fill the borrower register, leading zeros and all', async () => {
  python(`
import sys
text = '姓名,员工号,部门,电话\\r\\n冯六,0050000001,"档案室, 二楼",\\r\\n褚七,0050000002,质检部,131\\r\\n'
open(sys.argv[1] + '/utf8.csv', 'wb').write(text.encode('utf-8-sig'))
text = '姓名,员工号,部门,电话\\r\\n卫八,0050000003,仓库,\\r\\n冯六,0050000001,档案室,132\\r\\n'
open(sys.argv[1] + '/gbk.csv', 'wb').write(text.encode('gbk'))
`);
  const { page, problems } = await openAdmin('/adminborrowers.vexa');
  const utf8 = await preview(page, join(folder, 'utf8.csv'));
  assert.equal(utf8.summary, '新增 2 行，修改 0 行，不变 0 行，不能导入 0 行');
  await apply(page);
  const gbk = await preview(page, join(folder, 'gbk.csv'));
  assert.deepEqual(gbk.rows, ['2 | 0050000003 | 卫八 | 新增', '3 | 0050000001 | 冯六 | 修改']);
  await apply(page);
  assert.deepEqual(
    server.rows("SELECT CID, Name, Department, Mobile FROM Borrowers WHERE CID LIKE '00500%' ORDER BY AutoID"),
    [
      { CID: '0050000001', Name: '冯六', Department: '档案室', Mobile: '132' },
      { CID: '0050000002', Name: '褚七', Department: '质检部', Mobile: '131' },
      { CID: '0050000003', Name: '卫八', Department: '仓库', Mobile: '' },
    ],
  );
  assert.equal(await page.locator('#show_tbody tr').first().locator('td').first().innerText(), '卫八');
  assert.deepEqual(problems, []);
});

test('cancel writes nothing; files of the wrong kind, too large or too long are refused in the page', async () => {
  writeFileSync(join(folder, 'one.csv'), '姓名,员工号\n陈九,0060000001\n');
  writeFileSync(join(folder, 'notes.txt'), '姓名,员工号\n');
  writeFileSync(join(folder, 'large.csv'), Buffer.alloc(10 * 1024 * 1024 + 1, 0x20));
  writeFileSync(join(folder, 'long.csv'), '姓名,员工号\n' + '甲,0060000002\n'.repeat(20001));
  const { page } = await openAdmin();
  const posted = [];
  page.on('request', (request) => {
    if (/import\.vexa$/.test(request.url())) posted.push(request.url());
  });
  await preview(page, join(folder, 'one.csv'));
  await page.click('#btn_import_cancel');
  assert.equal(await page.locator('#div_import').isVisible(), false);
  assert.deepEqual(books(['0060000001']), []);

  for (const [file, text] of [
    ['notes.txt', '只能导入CSV文件（UTF-8或GBK编码）或.xlsx文件'],
    ['large.csv', '文件超过10MB，请分成几个文件导入'],
    ['long.csv', '文件超过20000行，请分成几个文件导入'],
  ]) {
    await page.setInputFiles('#file_import', join(folder, file));
    await page.waitForSelector('.sweet-alert.showSweetAlert');
    assert.equal((await dialog(page, '错误')).text, text, file);
    await closeDialog(page);
  }
  assert.equal(posted.length, 1, 'only the first file reached the server');
});
