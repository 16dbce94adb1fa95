// The service on a home whose files fail it: a read-only log folder, a read-only vazur.db, a
// vazur.db that disappears, and a full disk. Every answer stays whole (the specified reply, or
// the failing page's empty one), nothing is half-written, and everything else is still served.
// As root, file modes stop nothing: the service then runs as nobody, on a home nobody owns.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { chmodSync, cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { binary, checkDatabase, deskClient, makeHome, request, signIn, sql, startService } from './support.mjs';

const root = process.getuid() === 0;
const nobody = root ? Number(execFileSync('id', ['-u', 'nobody'], { encoding: 'utf8' })) : 0;
const nogroup = root ? Number(execFileSync('id', ['-g', 'nobody'], { encoding: 'utf8' })) : 0;

// The program on `home`, as nobody when this runs as root.
function serviceCommand(home) {
  const program = [binary, '--home', home, '--headless'];
  if (!root) return program;
  execFileSync('chown', ['-R', `${nobody}:${nogroup}`, home]);
  return ['setpriv', `--reuid=${nobody}`, `--regid=${nogroup}`, '--clear-groups', ...program];
}
const nobodyRuns = !root || spawnSync('setpriv', [`--reuid=${nobody}`, `--regid=${nogroup}`, '--clear-groups', binary, '--help']).status === 0;
const asNobodySkip = !nobodyRuns && 'running as root, and nobody cannot run the program here, so file modes cannot be tested';

// A home whose operator has signed in once (its password is stored) and lent one book, left by a
// clean stop; with `answered` the events so far.
async function usedHome() {
  const home = makeHome({ books: 4, prefix: 'rb-faults-' });
  const service = await startService(home);
  const session = await signIn(service.port);
  let left = 1;
  const { answered } = await deskClient(service.port, session, ['B00000'], new Set(), 'before', () => left-- <= 0);
  assert.equal(await service.stop(), 0);
  return { home, answered };
}

// Whether `reply` is whole: the failing page's empty 200, a JSON reply, a page that reaches its
// end, a redirect, or an error status with its short text.
function assertWhole(reply, what) {
  assert.ok(reply, `${what}: no answer`);
  const [, code] = reply.status.split(' ');
  if (code === '302') return assert.match(reply.headers, /\r\nLocation: /, what);
  if (code !== '200') return assert.ok(reply.body.length > 0 && reply.body.length < 200, `${what}: ${reply.status} ${reply.body}`);
  if (reply.body === '') return;
  if (/Content-Type: text\/json/.test(reply.headers)) return JSON.parse(reply.body);
  if (/Content-Type: text\/html/.test(reply.headers)) return assert.match(reply.body, /<\/html>\s*$/, what);
  assert.ok(reply.body.length > 0, what);
}

// What every fault must leave served: the sign-in page and a carried file.
async function assertStillServing(port) {
  const login = await request(port, '/login.vexa');
  assert.equal(login?.status, 'HTTP/1.1 200 OK');
  assert.match(login.body, /<\/html>\s*$/);
  const css = await request(port, '/css/login.css');
  assert.equal(css?.status, 'HTTP/1.1 200 OK');
}

// Every line of the request logs of `home` is a whole line.
function assertWholeLogLines(home) {
  const folder = path.join(home, 'log');
  if (!existsSync(folder)) return;
  for (const name of readdirSync(folder)) {
    const text = readFileSync(path.join(folder, name), 'utf8');
    assert.ok(text === '' || text.endsWith('ms\r\n'), `${name} ends in half a line: ${JSON.stringify(text.slice(-80))}`);
  }
}

test('a read-only log folder: requests are answered and logged nowhere', { skip: asNobodySkip }, async () => {
  const { home, answered } = await usedHome();
  try {
    // The service makes the folder at start; what the earlier run logged is not this test's.
    rmSync(path.join(home, 'log'), { recursive: true, force: true });
    mkdirSync(path.join(home, 'log'));
    const service = await startService(home, serviceCommand(home));
    chmodSync(path.join(home, 'log'), 0o555);
    try {
      const session = await signIn(service.port);
      let left = 4;
      const run = await deskClient(service.port, session, ['B00001'], new Set(), 'ro-log', () => left-- <= 0);
      assert.deepEqual(run.errors, []);
      assert.equal(run.answered.length, 4);
      await assertStillServing(service.port);
      assert.deepEqual(readdirSync(path.join(home, 'log')), []);
      checkDatabase(home, [...answered, ...run.answered]);
    } finally {
      await service.stop();
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

test('a read-only vazur.db: reads and sign-in work, writes get the failing page\'s reply and change nothing', { skip: asNobodySkip }, async () => {
  const { home, answered } = await usedHome();
  try {
    const before = sql(home, 'SELECT * FROM OperationLog; SELECT * FROM UsrList; SELECT * FROM Operators;');
    const command = serviceCommand(home);
    chmodSync(path.join(home, 'vazur.db'), 0o444);
    const service = await startService(home, command);
    try {
      // Signing in with a stored password only reads.
      const session = await signIn(service.port);
      const writes = {
        lending: await request(service.port, '/operateborrow.vexa', {
          method: 'POST', form: 'bookid=B00001&bookname=n&borrowerid=1&borrowername=x&borrowreason=', session,
        }),
        return: await request(service.port, '/operatereturn.vexa', {
          method: 'POST', form: 'bookid=B00000&bookname=n&borrowerid=1&borrowername=x', session,
        }),
      };
      for (const [what, reply] of Object.entries(writes)) {
        assertWhole(reply, what);
        assert.equal(reply.body, '', `${what}: ${reply.body}`);
      }
      const lookup = await request(service.port, '/getnamebycid.vexa?cid=B00000', { session });
      assert.match(lookup.body, /"timeborrow"/);
      const list = await request(service.port, '/viewbooks.vexa', { session });
      assertWhole(list, 'list');
      assert.match(list.body, /B00000/);
      await assertStillServing(service.port);
    } finally {
      await service.stop();
    }
    assert.equal(sql(home, 'SELECT * FROM OperationLog; SELECT * FROM UsrList; SELECT * FROM Operators;'), before);
    checkDatabase(home, answered);
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

test('a vazur.db that disappears: whole failing replies, the rest is served, and a restored file is used', async () => {
  const { home, answered } = await usedHome();
  const saved = mkdtempSync(path.join(tmpdir(), 'rb-faults-saved-'));
  try {
    cpSync(path.join(home, 'vazur.db'), path.join(saved, 'vazur.db'));
    const service = await startService(home);
    try {
      const session = await signIn(service.port);
      for (const file of ['vazur.db', 'vazur.db-wal', 'vazur.db-shm']) rmSync(path.join(home, file), { force: true });
      const replies = {
        lending: await request(service.port, '/operateborrow.vexa', {
          method: 'POST', form: 'bookid=B00001&bookname=n&borrowerid=1&borrowername=x&borrowreason=', session,
        }),
        lookup: await request(service.port, '/getnamebycid.vexa?cid=B00001', { session }),
        list: await request(service.port, '/viewbooks.vexa', { session }),
        log: await request(service.port, '/operationlog.vexa', { session }),
      };
      for (const [what, reply] of Object.entries(replies)) {
        assertWhole(reply, what);
        assert.equal(reply.body, '', `${what}: ${reply.body.slice(0, 200)}`);
      }
      await assertStillServing(service.port);
      // The opening made an empty file and no table in it.
      assert.equal(sql(home, '.tables'), '');

      // The database put back is used at once.
      for (const file of ['vazur.db', 'vazur.db-wal', 'vazur.db-shm']) rmSync(path.join(home, file), { force: true });
      cpSync(path.join(saved, 'vazur.db'), path.join(home, 'vazur.db'));
      let left = 2;
      const run = await deskClient(service.port, session, ['B00001'], new Set(), 'back', () => left-- <= 0);
      assert.deepEqual(run.errors, []);
      assert.equal(run.answered.length, 2);
      checkDatabase(home, [...answered, ...run.answered]);
    } finally {
      await service.stop();
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
    rmSync(saved, { recursive: true, force: true });
  }
});

// A tmpfs needs a mount namespace: as root, or as anyone where user namespaces are allowed.
const mountFlags = root ? ['-m'] : ['-rm'];
const probe = mkdtempSync(path.join(tmpdir(), 'rb-probe-'));
const canMount = spawnSync('unshare', [...mountFlags, 'sh', '-c', `mount -t tmpfs -o size=64k tmpfs ${probe}`]).status === 0;
rmSync(probe, { recursive: true, force: true });

test('a full disk: lendings fail whole, nothing is half-written, and with room again they go on',
  { skip: !canMount && 'a tmpfs cannot be mounted here (the http test FullDatabase covers a full database with max_page_count)' },
  async () => {
    const { home: source, answered } = await usedHome();
    mkdirSync(path.join(source, 'log'), { recursive: true });
    const mountPoint = mkdtempSync(path.join(tmpdir(), 'rb-faults-tmpfs-'));
    try {
      // The home on a tmpfs of its own, seen from here through the service's /proc/<pid>/root.
      const used = Math.ceil(statSync(path.join(source, 'vazur.db')).size / 1024);
      const service = await startService(mountPoint, ['unshare', ...mountFlags, 'sh', '-c',
        `mount -t tmpfs -o size=${used + 512}k tmpfs "$1" && cp -a "$2"/. "$1"/ && exec "$0" --home "$1" --headless`,
        binary, mountPoint, source]);
      // Files through the service's root; SQLite resolves that link, so the shell joins its namespace.
      const home = `/proc/${service.pid}/root${mountPoint}`;
      const via = ['nsenter', '-t', String(service.pid), ...(root ? ['-m'] : ['-U', '-m', '--preserve-credentials'])];
      try {
        const session = await signIn(service.port);
        // Fill the disk.
        const filler = path.join(home, 'filler');
        const block = Buffer.alloc(4096, 1);
        try {
          for (;;) writeFileSync(filler, block, { flag: 'a' });
        } catch (error) {
          assert.equal(error.code, 'ENOSPC');
        }
        let failures = 0;
        const all = [...answered];
        const lent = new Set(['B00000']);
        for (let round = 0; round < 20 && failures < 3; round++) {
          let left = 20;
          const run = await deskClient(service.port, session, ['B00001', 'B00002', 'B00003'], lent, `full${round}`, () => left-- <= 0);
          all.push(...run.answered);
          for (const error of run.errors) {
            // The failing page's reply: status 200, nothing in the body.
            assert.equal(error, 'HTTP/1.1 200 OK ');
            failures++;
          }
        }
        assert.ok(failures > 0, 'the disk never filled up');
        // Enough log lines to use up the room left in the log file's last block.
        for (let i = 0; i < 100; i++) await request(service.port, `/css/login.css?padding=${'x'.repeat(100)}`);
        const lookup = await request(service.port, '/getnamebycid.vexa?cid=B00001', { session });
        assert.match(lookup.body, /"success"/);
        await assertStillServing(service.port);
        checkDatabase(mountPoint, all, via);
        assertWholeLogLines(home);

        // With room again, lending goes on.
        rmSync(filler);
        let left = 2;
        const run = await deskClient(service.port, session, ['B00001', 'B00002', 'B00003'], lent, 'room', () => left-- <= 0);
        assert.deepEqual(run.errors, []);
        checkDatabase(mountPoint, [...all, ...run.answered], via);
        assertWholeLogLines(home);
      } finally {
        await service.stop();
      }
    } finally {
      rmSync(source, { recursive: true, force: true });
      rmSync(mountPoint, { recursive: true, force: true });
    }
  });
