// What the database file holds after the program ends: a clean stop leaves vazur.db whole with
// no write-ahead log content beside it, and kills in the middle of lendings keep every lending
// that was answered "success". tests/load/killrounds.mjs runs the kills for many more rounds.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, rmSync, statSync } from 'node:fs';
import path from 'node:path';
import { bookIds, checkDatabase, deskClient, makeHome, signIn, sql, startService } from './support.mjs';
import { killRound } from '../load/killround.mjs';

test('a clean stop leaves the whole database in vazur.db and no write-ahead log content', async () => {
  const home = makeHome({ books: 1, prefix: 'rb-durability-' });
  try {
    const service = await startService(home);
    const session = await signIn(service.port);
    let left = 5;
    const { answered, errors } = await deskClient(service.port, session, bookIds(1), new Set(), 'c', () => left-- <= 0);
    assert.deepEqual(errors, []);
    assert.equal(answered.length, 5);
    assert.equal(sql(home, 'PRAGMA journal_mode'), 'wal\n');
    assert.equal(await service.stop(), 0);
    const wal = path.join(home, 'vazur.db-wal');
    assert.ok(!existsSync(wal) || statSync(wal).size === 0, 'the write-ahead log still holds pages');
    // Read as a lone file: without the log, every event is in vazur.db itself.
    const copy = path.join(home, 'copy.db');
    execFileSync('cp', [path.join(home, 'vazur.db'), copy]);
    const rows = execFileSync('sqlite3', ['-batch', copy, 'SELECT NameBorrow FROM OperationLog ORDER BY AutoID'], {
      encoding: 'utf8',
    });
    assert.equal(rows, answered.map((event) => event.borrower).join('\n') + '\n');
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

test('kills in the middle of 8 desks\' lendings keep every lending answered "success"', async () => {
  const home = makeHome({ books: 64, prefix: 'rb-durability-' });
  try {
    for (let round = 0; round < 3; round++) {
      const { answered, errors } = await killRound(home, round, { clients: 8, books: bookIds(64) });
      assert.deepEqual(errors, [], `round ${round}`);
      assert.ok(answered.length > 0, `round ${round}: no lending was answered before the kill`);
      checkDatabase(home, answered);
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
