// The button 立即备份 of the record-book list in a real browser: the copy it asks for, the
// dialog that says where it went, and the line beside it that then tells its time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { closeDialog, dialog } from './support.mjs';
import { openAdmin, server, useAdminSite } from './admin.mjs';

// No daily copy, so that none is made at the start.
useAdminSite({ ini: 'backuphour=\n' });

test('立即备份 writes a copy, says where, and the line tells its time', async () => {
  const { context, page, problems } = await openAdmin();
  const line = page.locator('#backup_line');
  assert.equal(await line.textContent(), '从未备份');
  assert.equal(await line.evaluate((span) => getComputedStyle(span).color), 'rgb(220, 18, 18)');
  await page.click('#btn_backup');
  const shown = await dialog(page, '备份完成');
  const folder = path.join(server.home, 'backup');
  const [copy] = readdirSync(folder);
  assert.match(copy, /^vazur-\d{4}-\d\d-\d\d\.db$/);
  assert.equal(shown.text, `已备份到 ${path.join(folder, copy)}`);
  assert.equal(shown.icon, 'sa-success');
  await closeDialog(page);
  assert.match(await line.textContent(), /^上次备份：\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  assert.equal(await line.evaluate((span) => span.classList.contains('text-red')), false);
  assert.equal(await page.locator('#btn_backup').isEnabled(), true);
  // The page read again shows the same time.
  const before = await line.textContent();
  await page.reload();
  assert.equal(await page.locator('#backup_line').textContent(), before);
  assert.ok(existsSync(path.join(folder, copy)));
  assert.deepEqual(problems, []);
  await context.close();
});
