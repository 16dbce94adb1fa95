// Shared by the tests of the program: the service run headless on a home, until stopped.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';

export const binary = process.env.RB_BINARY ?? path.resolve('build-test/recordbook');

// Starts `command` (by default the program, headless on `home`); resolves once it serves, with
// the port it reported, its process id, everything it printed so far, a kill that sends SIGKILL
// and a stop that sends SIGTERM; both resolve with the exit status.
export async function startService(home, command = [binary, '--home', home, '--headless']) {
  const child = spawn(command[0], command.slice(1), { stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  child.stdout.setEncoding('utf8');
  const port = await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = out.match(/服务器正在运行 http:\/\/([^\s:]+):(\d+)\n/);
      if (match) resolve(Number(match[2]));
    });
    child.on('exit', (code) => reject(new Error(`recordbook exited with ${code}: ${out}`)));
  });
  const exited = new Promise((resolve) => child.on('close', resolve));
  return {
    port,
    pid: child.pid,
    exited,
    output: () => out,
    alive: () => child.exitCode === null && child.signalCode === null,
    async kill() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      return exited;
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const watchdog = setTimeout(() => child.kill('SIGKILL'), 20000);
      const code = await exited;
      clearTimeout(watchdog);
      return code;
    },
  };
}

// ---- Homes with data, requests, lending clients and the checks of what the database holds ----

export const OPERATOR = '1000000001';
export const PASSWORD = 'pw';
// What OPERATOR's password is stored as: an operator without one cannot sign in.
const passwordDigest = createHash('md5').update(`${OPERATOR}${PASSWORD}tovel`).digest('hex').toUpperCase();

// Runs `statement` on the home's vazur.db with the sqlite3 shell; its output. `via` runs the shell
// through another command (nsenter, to reach a home in another mount namespace). It waits out
// a running service's own short writes (the search index's catch-up).
export function sql(home, statement, via = []) {
  const command = [...via, 'sqlite3', '-batch', '-cmd', '.timeout 10000', path.join(home, 'vazur.db'), statement];
  return execFileSync(command[0], command.slice(1), { encoding: 'utf8', maxBuffer: 1 << 30 });
}

// The record-book numbers of a home made with `books` books, in order.
export const bookIds = (books) => Array.from({ length: books }, (_, i) => `B${String(i).padStart(5, '0')}`);

// A new home below the temporary folder: webserver.ini (any free port, plus `ini` lines), the
// tables, the operator OPERATOR with the password PASSWORD and `books` record books on the shelf.
export function makeHome({ books = 0, ini = '', prefix = 'rb-home-' } = {}) {
  const home = mkdtempSync(path.join(tmpdir(), prefix));
  writeFileSync(path.join(home, 'webserver.ini'), `[SERVER]\nport=0\nip=127.0.0.1\n${ini}`);
  execFileSync(binary, ['--home', home, '--init-db']);
  const rows = bookIds(books).map((cid) => `('${cid}', 'name ${cid}')`);
  sql(home, `INSERT INTO Operators (CID, Name, Password) VALUES ('${OPERATOR}', 'op', '${passwordDigest}');` +
    (rows.length ? `INSERT INTO UsrList (CID, Name) VALUES ${rows.join(',')};` : ''));
  return home;
}

// One request on a connection of its own. Resolves with { status, headers, body } (the status
// line, the raw head, the body as text), or null when the connection failed before an answer.
// The body ends only where the server closed: it is the whole answer.
export function request(port, target, { method = 'GET', form, session, headers = {} } = {}) {
  return new Promise((resolve) => {
    const extra = { ...headers };
    if (form !== undefined) {
      extra['Content-Type'] = 'application/x-www-form-urlencoded';
      extra['Content-Length'] = Buffer.byteLength(form);
    }
    if (session) extra.Cookie = `VEXASESSID=${session}`;
    const socket = net.connect(port, '127.0.0.1', () => {
      const lines = Object.entries(extra).map(([name, value]) => `${name}: ${value}\r\n`).join('');
      socket.end(`${method} ${target} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n${lines}\r\n${form ?? ''}`);
    });
    const chunks = [];
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', () => resolve(null));
    socket.on('close', (hadError) => {
      if (hadError) return;
      const raw = Buffer.concat(chunks).toString('utf8');
      const end = raw.indexOf('\r\n\r\n');
      if (end < 0) return resolve(raw === '' ? null : { status: raw, headers: '', body: '' });
      const head = raw.slice(0, end);
      resolve({ status: head.split('\r\n')[0], headers: head, body: raw.slice(end + 4) });
    });
  });
}

// Signs OPERATOR in with PASSWORD; resolves with the session id.
export async function signIn(port) {
  const reply = await request(port, '/checkloginoperate.vexa', {
    method: 'POST',
    form: `username=${OPERATOR}&password=${PASSWORD}`,
  });
  assert.ok(reply && reply.body.includes('"success"'), `sign-in failed: ${reply?.body}`);
  return /VEXASESSID=([0-9A-F]{32})/.exec(reply.headers)[1];
}

// Whether each book is lent out now, as the database says.
export function lentBooks(home) {
  const lent = new Set();
  for (const line of sql(home, "SELECT CID FROM UsrList WHERE TimeBorrow <> ''").split('\n')) {
    if (line) lent.add(line);
  }
  return lent;
}

// One operator at the desk: lends and returns `books` in turn (each the next of the list, lent
// when on the shelf, returned when lent out, as `lent` says) until `stop()` is true or the
// service is gone. Every event names its borrower `${tag}-${n}` so that its log row can be found.
// `onSuccess` is called after each event answered "success". Resolves with
// { answered: [{ borrower, book, operation }], errors: [replies that were neither] }.
export async function deskClient(port, session, books, lent, tag, stop, onSuccess = () => {}) {
  const answered = [];
  const errors = [];
  for (let n = 0; !stop(); n++) {
    const book = books[n % books.length];
    const lending = !lent.has(book);
    const borrower = `${tag}-${n}`;
    const form = `bookid=${book}&bookname=name&borrowerid=2000000000&borrowername=${borrower}` +
      (lending ? '&borrowreason=test' : '');
    const reply = await request(port, lending ? '/operateborrow.vexa' : '/operatereturn.vexa', {
      method: 'POST', form, session,
    });
    if (!reply || reply.status === '') break;  // the service is gone
    if (reply.body === '{\r\n    "result":"success"\r\n}') {
      answered.push({ borrower, book, operation: lending ? '借出' : '归还' });
      if (lending) lent.add(book);
      else lent.delete(book);
      onSuccess();
    } else {
      if (stop()) break;  // cut off by the end of the run
      errors.push(`${reply.status} ${reply.body}`);
      break;  // the book's state is unknown now
    }
  }
  return { answered, errors };
}

// `books` split among `clients` desks: desk c takes every clients-th book from c on.
export const shareBooks = (books, clients) =>
  Array.from({ length: clients }, (_, c) => books.filter((_, i) => i % clients === c));

// What must hold of the database whatever happened to the service: it passes the integrity
// check, every event in `answered` is in the log, and every book's TimeBorrow agrees with its
// last logged event (the event's time when that lent it out, empty otherwise).
export function checkDatabase(home, answered, via = []) {
  assert.equal(sql(home, 'PRAGMA integrity_check', via), 'ok\n');
  const logged = new Set(
    sql(home, 'SELECT NameBorrow || \'|\' || CIDBook || \'|\' || Operation FROM OperationLog', via).split('\n'));
  for (const event of answered) {
    assert.ok(logged.has(`${event.borrower}|${event.book}|${event.operation}`), `lost the event ${JSON.stringify(event)}`);
  }
  const states = sql(home,
    "SELECT u.CID, IFNULL(u.TimeBorrow, ''), IFNULL(l.Operation, ''), IFNULL(l.TimeOP, '') FROM UsrList u " +
    'LEFT JOIN OperationLog l ON l.AutoID = (SELECT MAX(AutoID) FROM OperationLog WHERE CIDBook = u.CID)', via);
  let books = 0;
  for (const line of states.trim().split('\n').filter(Boolean)) {
    const [cid, timeBorrow, operation, timeOp] = line.split('|');
    const expected = operation === '借出' ? timeOp : '';
    assert.equal(timeBorrow, expected, `book ${cid} disagrees with its last event: ${line}`);
    books++;
  }
  return books;
}

// The CPU time the process `pid` has used so far, in milliseconds (user and system, all threads).
export function cpuMillis(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const ticks = Number(fields[11]) + Number(fields[12]);  // utime, stime
  return (ticks * 1000) / clockTicks;
}
const clockTicks = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

// The command that runs the program headless on `home` with at most `files` descriptors open.
export const withFileLimit = (files, home) =>
  ['sh', '-c', `ulimit -n ${files} && exec "$0" "$@"`, binary, '--home', home, '--headless'];

// The p-th percentile (0..100) of `values`.
export function percentile(values, p) {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

export const sleep = (millis) => new Promise((resolve) => setTimeout(resolve, millis));
