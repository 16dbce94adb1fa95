// recordbook --backup: a consistent copy of the database taken while the service lends, and the
// failures that must leave nothing half-written behind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { binary, startService } from './support.mjs';

const run = promisify(execFile);

const sql = (db, statement) => execFileSync('sqlite3', ['-batch', db, statement], { encoding: 'utf8' });

async function withHome(body) {
  const home = mkdtempSync(path.join(tmpdir(), 'rb-backup-'));
  try {
    await body(home);
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

// What a clerk's password 'secret' is stored as: an operator without one cannot sign in.
const clerkDigest = (cid) => createHash('md5').update(`${cid}secrettovel`).digest('hex').toUpperCase();

// One operator at the desk: signs in, then lends or takes back books until told to stop.
async function clerk(port, cid, books, running) {
  const base = `http://127.0.0.1:${port}`;
  const signin = await fetch(`${base}/signin.vexa`, {
    method: 'POST',
    body: new URLSearchParams({ username: cid, password: 'secret' }),
    redirect: 'manual',
  });
  const session = signin.headers.get('set-cookie').match(/VEXASESSID=[^;]*/)[0];
  let events = 0;
  while (running()) {
    const book = books[Math.floor(Math.random() * books.length)];
    const form = { bookid: book, bookname: `书${book}`, borrowerid: '0000000009', borrowername: '钱九' };
    for (const [service, extra] of [['operateborrow', { borrowreason: '检查' }], ['operatereturn', {}]]) {
      const reply = await fetch(`${base}/${service}.vexa`, {
        method: 'POST',
        headers: { Cookie: session },
        body: new URLSearchParams({ ...form, ...extra }),
      }).then((answer) => answer.json());
      if (reply.result === 'success') {
        events += 1;
        break;
      }
      assert.equal(reply.result, 'error', JSON.stringify(reply));
    }
  }
  return events;
}

// Books whose state (lent out or on the shelf, and since when) disagrees with their last event.
const disagreeing = `
  SELECT u.CID FROM UsrList u LEFT JOIN OperationLog l
    ON l.AutoID = (SELECT max(AutoID) FROM OperationLog WHERE CIDBook = u.CID)
  WHERE CASE WHEN l.Operation = '借出' THEN coalesce(u.TimeBorrow, '') <> l.TimeOP
             ELSE coalesce(u.TimeBorrow, '') <> '' END;`;

test('a backup taken while four clients lend is whole and agrees with its log', () =>
  withHome(async (home) => {
    writeFileSync(path.join(home, 'webserver.ini'), '[SERVER]\nport=0\nadminpassword=tovel\n');
    execFileSync(binary, ['--home', home, '--init-db']);
    const db = path.join(home, 'vazur.db');
    const books = ['0000000101', '0000000102', '0000000103', '0000000104', '0000000105', '0000000106'];
    const clerks = ['0000000001', '0000000002', '0000000003', '0000000004'];
    sql(
      db,
      books.map((cid) => `INSERT INTO UsrList (CID, Name) VALUES ('${cid}', '书${cid}');`).join('') +
        clerks.map((cid) => `INSERT INTO Operators (CID, Name, Password) VALUES ('${cid}', '员${cid}', '${clerkDigest(cid)}');`).join(''),
    );
    let service;
    let lending = true;
    try {
      service = await startService(home);
      const desk = Promise.all(clerks.map((cid) => clerk(service.port, cid, books, () => lending)));
      const copies = [];
      for (let i = 0; i < 5; i += 1) {
        const copy = path.join(home, `copy${i}.db`);
        const { stdout } = await run(binary, ['--home', home, '--backup', copy]);
        assert.equal(stdout, `recordbook: ${copy} written\n`);
        copies.push(copy);
      }
      lending = false;
      const events = await desk;
      assert.ok(events.every((count) => count > 0), `every clerk recorded events: ${events}`);
      const counts = copies.map((copy) => {
        assert.equal(sql(copy, 'PRAGMA integrity_check'), 'ok\n');
        assert.equal(sql(copy, disagreeing), '', `${copy}: books that disagree with their last event`);
        return Number(sql(copy, 'SELECT count(*) FROM OperationLog'));
      });
      // The copies were taken while the log grew, and none of them lost a book.
      assert.ok(counts.at(-1) > counts[0], `the log grew between copies: ${counts}`);
      for (const copy of copies) assert.equal(sql(copy, 'SELECT count(*) FROM UsrList'), '6\n');
      assert.deepEqual(readdirSync(home).filter((name) => name.startsWith('copy')).sort(),
        copies.map((copy) => path.basename(copy)));
    } finally {
      lending = false;
      await service?.stop();
    }
  }));

test('a backup that cannot be made exits 1 with a message and leaves no file', () =>
  withHome((home) => {
    const target = path.join(home, 'copy.db');
    writeFileSync(target, 'the previous copy');
    // No database yet: the old copy stays as it was.
    const missing = spawnSync(binary, ['--home', home, '--backup', target], { encoding: 'utf8' });
    assert.equal(missing.status, 1);
    assert.match(missing.stderr, /^recordbook: backup failed: no database at .*vazur\.db\n$/);
    assert.equal(readFileSync(target, 'utf8'), 'the previous copy');

    execFileSync(binary, ['--home', home, '--init-db']);
    const cases = [
      [path.join(home, 'absent', 'copy.db'), /cannot create a file beside .*: No such file or directory/],
      [path.join(home, 'vazur.db'), /would overwrite the database itself/],
    ];
    for (const [file, message] of cases) {
      const failed = spawnSync(binary, ['--home', home, '--backup', file], { encoding: 'utf8' });
      assert.equal(failed.status, 1, file);
      assert.match(failed.stderr, message);
    }
    assert.deepEqual(readdirSync(home).filter((name) => !name.startsWith('vazur.db')), ['copy.db']);
    assert.equal(spawnSync(binary, ['--home', home, '--backup']).status, 2);
    assert.ok(existsSync(target));
  }));

test('a backup never writes over the side files of the live database, by any path', () =>
  withHome(async (home) => {
    writeFileSync(path.join(home, 'webserver.ini'), '[SERVER]\nport=0\n');
    execFileSync(binary, ['--home', home, '--init-db']);
    const db = path.join(home, 'vazur.db');
    sql(db, "INSERT INTO UsrList (CID, Name) VALUES ('0000000101', '书');");
    const elsewhere = mkdtempSync(path.join(tmpdir(), 'rb-backup-links-'));
    let service;
    try {
      service = await startService(home);
      // A sign-in opens the service's connection, which keeps the side files while it runs.
      await fetch(`http://127.0.0.1:${service.port}/checkloginoperate.vexa`, {
        method: 'POST',
        body: new URLSearchParams({ username: '0000000001', password: 'x' }),
      }).then((answer) => answer.text());
      const side = (suffix) => path.join(home, `vazur.db${suffix}`);
      // Links made before the backup, one of them to a side file that does not exist yet.
      symlinkSync(side('-wal'), path.join(elsewhere, 'wal-link'));
      symlinkSync(path.join('..', path.basename(home), 'vazur.db-journal'), path.join(elsewhere, 'journal-link'));
      symlinkSync(home, path.join(elsewhere, 'home-link'));
      mkdirSync(path.join(home, 'sub'));
      const cases = [
        [side('-wal'), 'vazur.db-wal'],
        [side('-shm'), 'vazur.db-shm'],
        [side('-journal'), 'vazur.db-journal'],
        [path.join(home, 'sub', '..', 'vazur.db-wal'), 'vazur.db-wal'],
        [path.join(elsewhere, 'wal-link'), 'vazur.db-wal'],
        [path.join(elsewhere, 'journal-link'), 'vazur.db-journal'],
        [path.join(elsewhere, 'home-link', 'vazur.db-shm'), 'vazur.db-shm'],
      ];
      const before = Object.fromEntries(['-wal', '-shm'].map((suffix) => [suffix, statSync(side(suffix)).ino]));
      for (const [target, file] of cases) {
        const failed = spawnSync(binary, ['--home', home, '--backup', target], { encoding: 'utf8' });
        assert.equal(failed.status, 1, target);
        assert.equal(
          failed.stderr,
          `recordbook: backup failed: the copy would overwrite ${file}, a file of the live database: ${target}\n`,
        );
      }
      // The side files are the service's own still, and no journal was made.
      for (const [suffix, inode] of Object.entries(before)) assert.equal(statSync(side(suffix)).ino, inode);
      assert.equal(existsSync(side('-journal')), false);
      assert.deepEqual(readdirSync(home).filter((name) => name.startsWith('vazur')).sort(),
        ['vazur.db', 'vazur.db-shm', 'vazur.db-wal']);
      assert.deepEqual(readdirSync(elsewhere).sort(), ['home-link', 'journal-link', 'wal-link']);
      // A copy elsewhere still works, and the database is whole.
      const copy = path.join(elsewhere, 'copy.db');
      await run(binary, ['--home', home, '--backup', copy]);
      assert.equal(sql(copy, 'SELECT count(*) FROM UsrList'), '1\n');
      assert.equal(sql(db, 'PRAGMA integrity_check'), 'ok\n');
    } finally {
      await service?.stop();
      rmSync(elsewhere, { recursive: true, force: true });
    }
  }));
