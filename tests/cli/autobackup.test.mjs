// The service's own daily backups, run as a program: the copy written when the clock passes the
// hour (the clock moved by faketime), the old copies it removes, and a folder that cannot be
// written, which is logged while the service goes on serving.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { binary, makeHome, startService } from './support.mjs';

// Debian's libfaketime, preloaded into the program itself (the faketime command would put a
// process of its own between the test and the program).
const faketimeLibrary = (spawnSync('dpkg-query', ['-L', 'libfaketime'], { encoding: 'utf8' }).stdout ?? '')
  .split('\n').find((file) => file.endsWith('/libfaketimeMT.so.1'));

const sqlite = (db, statement) => execFileSync('sqlite3', ['-batch', db, statement], { encoding: 'utf8' });

const errorLog = (home) => (existsSync(path.join(home, 'error.log')) ? readFileSync(path.join(home, 'error.log'), 'utf8') : '');

// Resolves once `check()` is true; fails after `seconds`.
async function waitFor(what, check, seconds = 60) {
  const deadline = Date.now() + seconds * 1000;
  while (!check()) {
    if (Date.now() > deadline) assert.fail(`waited ${seconds} s for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// A copy in `folder` named as the service names them, written at local time `when`.
function seedCopy(folder, name, when) {
  writeFileSync(path.join(folder, name), 'an older copy');
  utimesSync(path.join(folder, name), when, when);
}

test('the service writes its backup when the clock passes the hour, and keeps the newest', {
  skip: !faketimeLibrary && 'libfaketime is not installed',
}, async () => {
  const home = makeHome({ books: 3, ini: 'backuphour=2\nbackupkeep=2\n' });
  const folder = path.join(home, 'backup');
  mkdirSync(folder);
  // The newest copy is less than a day old at the start, so the start writes none.
  seedCopy(folder, 'vazur-2026-03-08.db', new Date(2026, 2, 8, 2, 0, 0));
  seedCopy(folder, 'vazur-2026-03-09.db', new Date(2026, 2, 9, 3, 0, 0));
  writeFileSync(path.join(folder, 'vazur-2026-03-01.db.keep'), 'not one of its copies');
  // The clock starts seconds before 02:00 and runs on; the program's own timers keep real time.
  const service = await startService(home, [
    'env', `LD_PRELOAD=${faketimeLibrary}`, 'FAKETIME=@2026-03-10 01:59:50', 'FAKETIME_DONT_FAKE_MONOTONIC=1',
    `ASAN_OPTIONS=${process.env.ASAN_OPTIONS ?? ''}:verify_asan_link_order=0`,
    binary, '--home', home, '--headless',
  ]);
  try {
    assert.deepEqual(readdirSync(folder).sort(),
      ['vazur-2026-03-01.db.keep', 'vazur-2026-03-08.db', 'vazur-2026-03-09.db']);
    const copy = path.join(folder, 'vazur-2026-03-10.db');
    await waitFor('the copy of 10 March', () => errorLog(home).includes('数据库已备份：'));
    assert.deepEqual(readdirSync(folder).sort(),
      ['vazur-2026-03-01.db.keep', 'vazur-2026-03-09.db', 'vazur-2026-03-10.db']);
    assert.match(errorLog(home), new RegExp(`数据库已备份：${copy}\r\n已删除旧备份：vazur-2026-03-08\\.db\r\n`));
    assert.equal(sqlite(copy, 'PRAGMA integrity_check'), 'ok\n');
    assert.equal(sqlite(copy, 'SELECT count(*) FROM UsrList'), '3\n');
    const page = await fetch(`http://127.0.0.1:${service.port}/login.vexa`);
    assert.equal(page.status, 200);
  } finally {
    await service.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

test('a backup folder that cannot be written is logged, and the service goes on serving', async () => {
  // A file where the folder should be: not even root can write a copy there.
  const home = makeHome({ books: 2, ini: 'backupdir=blocked/copies\n' });
  writeFileSync(path.join(home, 'blocked'), 'a file, not a folder');
  const service = await startService(home);
  try {
    // No copy yet: the start tries one at once.
    await waitFor('the failure in error.log', () => errorLog(home).includes('数据库备份失败：'));
    assert.match(errorLog(home),
      /数据库备份失败：.*blocked\/copies\/vazur-\d{4}-\d\d-\d\d\.db\r\ncannot make the folder .*blocked\/copies: Not a directory\r\n/);
    assert.equal(service.alive(), true);
    for (const target of ['/login.vexa', '/css/login.css']) {
      const answer = await fetch(`http://127.0.0.1:${service.port}${target}`);
      assert.equal(answer.status, 200, target);
      await answer.text();
    }
    assert.equal(readFileSync(path.join(home, 'blocked'), 'utf8'), 'a file, not a folder');
  } finally {
    assert.equal(await service.stop(), 0);
    rmSync(home, { recursive: true, force: true });
  }
});
