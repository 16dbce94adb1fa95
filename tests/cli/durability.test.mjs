// What the database file holds after the program ends: a clean stop leaves vazur.db whole with
// no write-ahead log content beside it, and a kill in the middle of lendings keeps every lending
// that was answered "success".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';

const binary = process.env.RB_BINARY ?? path.resolve('build-test/recordbook');
const OPERATOR = '1000000001';
const CLIENTS = 4;

function sql(home, statement) {
  return execFileSync('sqlite3', ['-batch', path.join(home, 'vazur.db'), statement], { encoding: 'utf8' });
}

// A home with an operator and CLIENTS books, and the program serving it.
async function startProgram() {
  const home = mkdtempSync(path.join(tmpdir(), 'rb-durability-'));
  writeFileSync(path.join(home, 'webserver.ini'), '[SERVER]\nport=0\nadminpassword=tovel\n');
  execFileSync(binary, ['--home', home, '--init-db']);
  let books = '';
  for (let i = 0; i < CLIENTS; i++) books += `INSERT INTO UsrList (CID, Name) VALUES ('B${i}', 'name ${i}');`;
  sql(home, `INSERT INTO Operators (CID, Name, Password) VALUES ('${OPERATOR}', 'op', ''); ${books}`);
  const child = spawn(binary, ['--home', home, '--headless'], { stdio: ['ignore', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const port = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = out.match(/服务器正在运行 http:\/\/[^\s:]+:(\d+)/);
      if (match) resolve(Number(match[1]));
    });
    exited.then(() => reject(new Error(`recordbook ended early: ${out}`)));
  });
  const signIn = await post(port, '/checkloginoperate.vexa', `username=${OPERATOR}&password=pw`);
  const session = /VEXASESSID=([0-9A-F]+)/.exec(signIn.cookie)[1];
  return { home, port, child, exited, session };
}

// POSTs a form on a connection of its own; resolves with the body and the first Set-Cookie, or
// with null when the connection fails.
function post(port, target, form, session = '') {
  return new Promise((resolve) => {
    const request = http.request(
      {
        host: '127.0.0.1',
        port,
        path: target,
        method: 'POST',
        agent: false,
        headers: {
          'Content-Type': 'application/x-www-form-urlencoded',
          'Content-Length': Buffer.byteLength(form),
          Cookie: session ? `VEXASESSID=${session}` : '',
        },
      },
      (response) => {
        let body = '';
        response.setEncoding('utf8');
        response.on('data', (chunk) => (body += chunk));
        response.on('end', () => resolve({ body, cookie: String(response.headers['set-cookie'] ?? '') }));
        response.on('error', () => resolve(null));
      },
    );
    request.on('error', () => resolve(null));
    request.end(form);
  });
}

// Lends and returns book B`client` in turn until `stop()` is true; every event names its borrower
// "c<client>-<n>" so its log row can be found. Resolves with the borrower names answered "success".
async function lendAndReturn(program, client, stop, onSuccess = () => {}) {
  const answered = [];
  for (let n = 0; !stop(); n++) {
    const borrower = `c${client}-${n}`;
    const lending = n % 2 === 0;
    const form =
      `bookid=B${client}&bookname=name&borrowerid=2000000000&borrowername=${borrower}` +
      (lending ? '&borrowreason=test' : '');
    const reply = await post(program.port, lending ? '/operateborrow.vexa' : '/operatereturn.vexa', form, program.session);
    if (!reply) break;  // the program is gone
    if (reply.body.includes('"success"')) {
      answered.push(borrower);
      onSuccess();
    } else if (!stop()) assert.fail(`unexpected reply ${reply.body}`);
  }
  return answered;
}

test('a clean stop leaves the whole database in vazur.db and no write-ahead log content', async () => {
  const program = await startProgram();
  try {
    const answered = await lendAndReturn(program, 0, (() => { let left = 5; return () => left-- <= 0; })());
    assert.equal(answered.length, 5);
    assert.equal(sql(program.home, 'PRAGMA journal_mode'), 'wal\n');
    program.child.kill('SIGTERM');
    assert.deepEqual(await program.exited, { code: 0, signal: null });
    const wal = path.join(program.home, 'vazur.db-wal');
    assert.ok(!existsSync(wal) || statSync(wal).size === 0, 'the write-ahead log still holds pages');
    // Read as a lone file: without the log, every event is in vazur.db itself.
    const copy = path.join(program.home, 'copy.db');
    execFileSync('cp', [path.join(program.home, 'vazur.db'), copy]);
    const rows = execFileSync('sqlite3', ['-batch', copy, 'SELECT NameBorrow FROM OperationLog ORDER BY AutoID'], {
      encoding: 'utf8',
    });
    assert.equal(rows, answered.join('\n') + '\n');
  } finally {
    program.child.kill('SIGKILL');
    rmSync(program.home, { recursive: true, force: true });
  }
});

test('a kill in the middle of lendings keeps every lending answered "success"', async () => {
  const program = await startProgram();
  try {
    let killed = false;
    let successes = 0;
    const clients = [];
    for (let c = 0; c < CLIENTS; c++) {
      clients.push(lendAndReturn(program, c, () => killed, () => successes++));
    }
    // Kill while requests are in flight: the clients keep posting until their connection fails.
    const start = Date.now();
    while (successes < 20 && Date.now() - start < 20000) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    program.child.kill('SIGKILL');
    killed = true;
    const answered = (await Promise.all(clients)).flat();
    assert.equal((await program.exited).signal, 'SIGKILL');
    assert.ok(answered.length > 0, 'no lending was answered before the kill');

    assert.equal(sql(program.home, 'PRAGMA integrity_check'), 'ok\n');
    const logged = new Set(sql(program.home, 'SELECT NameBorrow FROM OperationLog').split('\n'));
    for (const borrower of answered) assert.ok(logged.has(borrower), `lost the event of ${borrower}`);
    // Every book's state agrees with its last logged event.
    const states = sql(
      program.home,
      "SELECT u.CID, u.TimeBorrow <> '' AND u.TimeBorrow IS NOT NULL, " +
        '(SELECT Operation FROM OperationLog WHERE CIDBook = u.CID ORDER BY AutoID DESC LIMIT 1) FROM UsrList u',
    );
    for (const line of states.trim().split('\n')) {
      const [cid, lent, last] = line.split('|');
      assert.equal(lent === '1', last === '借出', `book ${cid}: ${line}`);
    }
  } finally {
    program.child.kill('SIGKILL');
    rmSync(program.home, { recursive: true, force: true });
  }
});
