// The program as a user runs it: options, exit statuses, the console states and --init-db.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startService } from './support.mjs';

const binary = process.env.RB_BINARY ?? path.resolve('build-test/recordbook');

function withHome(body) {
  const home = mkdtempSync(path.join(tmpdir(), 'rb-cli-'));
  return Promise.resolve(body(home)).finally(() => rmSync(home, { recursive: true, force: true }));
}

// Runs the program (headless unless told otherwise) until it prints `until`, then sends `signal`; resolves with the
// exit status and everything it printed. A program still running after a while is killed and
// the test fails instead of hanging.
// `args` replaces --headless; `env` replaces the environment.
function runUntil(home, until, signal, { args = ['--headless'], env = process.env } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['--home', home, ...args], { stdio: ['ignore', 'pipe', 'pipe'], env });
    let out = '';
    let err = '';
    const watchdog = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the program did not end; it printed: ${out}`));
    }, 20000);
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (signal && out.includes(until)) child.kill(signal);
    });
    child.stderr.on('data', (chunk) => (err += chunk));
    child.on('error', reject);
    child.on('close', (code) => {
      clearTimeout(watchdog);
      resolve({ code, out, err });
    });
  });
}

test('--help prints the usage and unknown options are a usage error', () => {
  const help = spawnSync(binary, ['--help'], { encoding: 'utf8' });
  assert.equal(help.status, 0);
  assert.match(help.stdout, /--home DIR/);
  assert.match(help.stdout, /--init-db/);
  // Chinese beside English, for an office's console.
  assert.match(help.stdout, /^用法：recordbook \[--home 文件夹\]/m);
  assert.match(help.stdout, /把数据库完整备份到该文件/);
  const unknown = spawnSync(binary, ['--port', '80'], { encoding: 'utf8' });
  assert.equal(unknown.status, 2);
  assert.match(unknown.stderr, /unknown option --port/);
});

for (const signal of ['SIGTERM', 'SIGINT']) {
  test(`${signal} stops the service and the program exits 0`, () =>
    withHome(async (home) => {
      writeFileSync(path.join(home, 'webserver.ini'), '[SERVER]\nport=0\n');
      const { code, out } = await runUntil(home, '服务器正在运行', signal);
      assert.equal(code, 0);
      assert.match(out, /^服务器正在启动\n服务器正在运行 http:\/\/\S+:\d+\n服务器已经停止\n$/);
    }));
}

test('a failed start prints the failure, writes error.log and exits 1', () =>
  withHome(async (home) => {
    const taken = net.createServer();
    await new Promise((resolve) => taken.listen(0, '0.0.0.0', resolve));
    const port = taken.address().port;
    writeFileSync(path.join(home, 'webserver.ini'), `[SERVER]\nport=${port}\n`);
    execFileSync(binary, ['--home', home, '--init-db']);
    const { code, out, err } = await runUntil(home, '', null);
    taken.close();
    assert.equal(code, 1);
    assert.equal(out, '服务器正在启动\n服务器启动失败\n');
    // Said so that an office can act on it: the port, and the file to change it in.
    const message = `端口 ${port} 已被其他程序占用，请在 ${path.join(home, 'webserver.ini')} 中修改 port`;
    assert.ok(err.includes(`http服务器启动失败，错误信息：\n${message}\n`), err);
    const log = readFileSync(path.join(home, 'error.log'), 'utf8');
    assert.match(log, /^\*{50}\r\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\r\nhttp服务器启动失败，错误信息：\r\n/);
    assert.ok(log.endsWith(`\r\n${message}\r\n\r\n`), log);
  }));

test('--init-db creates the tables and indexes once, in write-ahead-log mode, and never touches existing rows', () =>
  withHome((home) => {
    execFileSync(binary, ['--home', home, '--init-db']);
    const db = path.join(home, 'vazur.db');
    assert.equal(execFileSync('sqlite3', [db, 'PRAGMA journal_mode'], { encoding: 'utf8' }), 'wal\n');
    // A database made before the book list's indexes existed gets them on the next --init-db.
    execFileSync('sqlite3', [db, 'DROP INDEX UsrListTimeBorrow; DROP INDEX UsrListTimeBorrowNameCID']);
    execFileSync('sqlite3', [db, "INSERT INTO UsrList (CID, Name) VALUES ('0000000001', 'A')"]);
    execFileSync(binary, ['--home', home, '--init-db']);
    const indexes = execFileSync('sqlite3', [db, "SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"], {
      encoding: 'utf8',
    });
    assert.equal(
      indexes,
      'AdminLogRow\nBorrowersCID\nOperationLogCIDBook\nOperationLogCIDBorrow\nOperationLogNameBorrow\nOperationLogTimeOP\n' +
        'OperationLogUndoOf\nOperatorsCID\nUsrListCID\nUsrListTimeBorrow\nUsrListTimeBorrowNameCID\nsqlite_autoindex_Settings_1\n',
    );
    const tables = execFileSync('sqlite3', [db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"], {
      encoding: 'utf8',
    });
    // The tables, the register of borrowers, the service's settings, the administration log, and
    // the search indexes:
    // FTS5 tables with their shadow tables, the counts and the log index's mark; and the log's
    // kept count of events.
    assert.equal(
      tables,
      'AdminLog\nBookGram\nBookReplaced\nBookSearch\nBookSearch_config\nBookSearch_data\nBookSearch_idx\nBorrowers\n' +
        'LogCount\nLogCountReplaced\nLogGram\n' +
        'LogReplaced\nLogSearch\nLogSearchMark\nLogSearch_config\nLogSearch_data\nLogSearch_idx\nOperationLog\n' +
        'Operators\nSettings\nUsrList\n',
    );
    assert.equal(execFileSync('sqlite3', [db, 'SELECT CID, Name FROM UsrList'], { encoding: 'utf8' }), '0000000001|A\n');
  }));

test('a start gives a database made elsewhere its indexes and search indexes once, with a message, changing no row', () =>
  withHome(async (home) => {
    writeFileSync(path.join(home, 'webserver.ini'), '[SERVER]\nport=0\nadminpassword=x\n');
    const db = path.join(home, 'vazur.db');
    const tables = readFileSync(path.resolve('store/schema.sql'), 'utf8');
    execFileSync('sqlite3', [db], {
      input:
        tables +
        "INSERT INTO UsrList (CID, Name) VALUES ('0000000001', '张伟'), ('0000000002', NULL);" +
        "INSERT INTO Operators (CID, Name) VALUES ('0000000009', 'Op');" +
        "INSERT INTO OperationLog (CIDBook, NameBook, Operation) VALUES ('0000000001', '张伟', '借出')," +
        "('0000000002', 'ab', '归还'), ('0000000003', x'00', '借出');",
    });
    const before = execFileSync('sqlite3', [db, '.dump UsrList Operators OperationLog'], { encoding: 'utf8' });
    const first = await runUntil(home, '服务器正在运行', 'SIGTERM');
    assert.equal(first.code, 0);
    assert.match(first.out, /making the search indexes of .*vazur\.db\n/);
    assert.match(first.out, /search indexes made over 2 books in [0-9.]+ s; the log is indexed in the background\n/);
    const names = execFileSync('sqlite3', [db, "SELECT name FROM sqlite_master WHERE type IN ('index', 'trigger') ORDER BY name"], {
      encoding: 'utf8',
    });
    assert.equal(
      names,
      'AdminLogRow\nBookSearchBeforeInsert\nBookSearchBeforeUpdate\nBookSearchDelete\nBookSearchInsert\nBookSearchReplaced\n' +
        'BookSearchUpdate\nBorrowersCID\nLogCountBeforeInsert\nLogCountBeforeUpdate\nLogCountDelete\n' +
        'LogCountInsert\nLogCountUpdate\nLogSearchBeforeInsert\nLogSearchBeforeUpdate\nLogSearchDelete\n' +
        'LogSearchInsert\nLogSearchReplaced\nLogSearchUpdate\n' +
        'OperationLogCIDBook\nOperationLogCIDBorrow\nOperationLogNameBorrow\nOperationLogTimeOP\nOperationLogUndoOf\n' +
        'OperatorsCID\nUsrListCID\nUsrListTimeBorrow\nUsrListTimeBorrowNameCID\nsqlite_autoindex_Settings_1\n',
    );
    // The log is indexed in the background, maybe not yet when the service stopped: whatever its
    // mark, the counts hold the events up to it.
    assert.equal(
      execFileSync('sqlite3', [db, "SELECT CASE (SELECT upto FROM LogSearchMark) WHEN 3 THEN (SELECT rows FROM LogGram WHERE gram = '张伟') " +
        "WHEN -9223372036854775808 THEN (SELECT count(*) + 1 FROM LogGram) END"], { encoding: 'utf8' }),
      '1\n',
    );
    const after = execFileSync('sqlite3', [db, '.dump UsrList Operators OperationLog'], { encoding: 'utf8' });
    const dataLines = (dump) => dump.split('\n').filter((line) => line.startsWith('INSERT INTO'));
    assert.deepEqual(dataLines(after), dataLines(before));
    assert.ok(dataLines(before).length >= 6);
    const second = await runUntil(home, '服务器正在运行', 'SIGTERM');
    assert.equal(second.code, 0);
    assert.doesNotMatch(second.out, /search indexes/);
  }));

test('the built-in administrator password is warned about at start', () =>
  withHome(async (home) => {
    writeFileSync(path.join(home, 'webserver.ini'), '[SERVER]\nport=0\n');
    const { code, err } = await runUntil(home, '服务器正在运行', 'SIGTERM');
    assert.equal(code, 0);
    assert.match(err, /warning: the built-in administrator password is in use; set adminpassword/);
    assert.equal(err.match(/warning/g).length, 1);
  }));

// The environment without any display, plus `extra`.
function displayless(extra = {}) {
  const env = { ...process.env, ...extra };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM']) {
    if (!(name in extra)) delete env[name];
  }
  return env;
}

const noDisplayCases = [
  ['no display is named', {}],
  ['the named display cannot be opened', { QT_QPA_PLATFORM: 'xcb', DISPLAY: ':7913' }],
];
for (const [name, extra] of noDisplayCases) {
  test(`without --headless, when ${name}, the program says so and serves headless`, () =>
    withHome(async (home) => {
      writeFileSync(path.join(home, 'webserver.ini'), '[SERVER]\nport=0\nadminpassword=x\n');
      const { code, out, err } = await runUntil(home, '服务器正在运行', 'SIGTERM', {
        args: [],
        env: displayless(extra),
      });
      assert.equal(code, 0);
      assert.equal(err, 'recordbook: no display could be opened; running headless\n');
      assert.match(out, /^服务器正在启动\n服务器正在运行 http:\/\/\S+:\d+\n服务器已经停止\n$/);
    }));
}

test('--headless never loads a Qt platform plugin', () =>
  withHome(async (home) => {
    writeFileSync(path.join(home, 'webserver.ini'), '[SERVER]\nport=0\nadminpassword=x\n');
    // A plugin that does not exist would end the program if it were looked for.
    const env = { ...process.env, DISPLAY: ':0', QT_QPA_PLATFORM: 'nonesuch', QT_DEBUG_PLUGINS: '1' };
    const { code, out, err } = await runUntil(home, '服务器正在运行', 'SIGTERM', { env });
    assert.equal(code, 0);
    assert.equal(err, '');
    assert.match(out, /服务器已经停止\n$/);
  }));

test('with the window, SIGTERM stops the service and the program exits 0', () =>
  withHome(async (home) => {
    const runtime = mkdtempSync(path.join(tmpdir(), 'rb-runtime-'));
    const free = net.createServer();
    await new Promise((resolve) => free.listen(0, '127.0.0.1', resolve));
    const port = free.address().port;
    await new Promise((resolve) => free.close(resolve));
    writeFileSync(path.join(home, 'webserver.ini'), `[SERVER]\nport=${port}\nadminpassword=x\n`);
    const env = { ...process.env, QT_QPA_PLATFORM: 'offscreen', XDG_RUNTIME_DIR: runtime };
    const child = spawn(binary, ['--home', home], { stdio: 'ignore', env });
    try {
      const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
      // Serving once the port answers.
      for (let answered = false, tries = 0; !answered; tries++) {
        assert.ok(tries < 200, 'the windowed program never served');
        answered = await new Promise((resolve) => {
          const socket = net.connect(port, '127.0.0.1', () => (socket.destroy(), resolve(true)));
          socket.on('error', () => setTimeout(resolve, 100, false));
        });
      }
      assert.ok(existsSync(path.join(runtime, 'RaVirEzurov')));
      child.kill('SIGTERM');
      assert.deepEqual(await ended, { code: 0, signal: null });
      assert.ok(!existsSync(path.join(runtime, 'RaVirEzurov')), 'the marker is removed');
    } finally {
      child.kill('SIGKILL');
      rmSync(runtime, { recursive: true, force: true });
    }
  }));

// Whether a TCP connection to host:port is accepted.
const reachable = (host, port) =>
  new Promise((resolve) => {
    const socket = net.connect({ host, port }, () => {
      socket.destroy();
      resolve(true);
    });
    socket.on('error', () => resolve(false));
  });

test('ip binds the service to one address, and a stop still reaches it', () =>
  withHome(async (home) => {
    // 127.0.0.2 is a loopback address that localhost (127.0.0.1) does not reach.
    writeFileSync(path.join(home, 'webserver.ini'), '[SERVER]\nport=0\nip=127.0.0.2\n');
    const service = await startService(home);
    try {
      assert.equal(await reachable('127.0.0.2', service.port), true);
      assert.equal(await reachable('127.0.0.1', service.port), false);
      // The start line names the address the service listens on, not another of the machine.
      assert.match(service.output(), new RegExp(`服务器正在运行 http://127\\.0\\.0\\.2:${service.port}\n`));
    } finally {
      assert.equal(await service.stop(), 0);
    }
    assert.match(service.output(), /服务器已经停止\n$/);
  }));

test('an ip that is not an address of this machine is a failed start', () =>
  withHome(async (home) => {
    writeFileSync(path.join(home, 'webserver.ini'), '[SERVER]\nport=0\nip=192.0.2.1\n');
    const { code, out, err } = await runUntil(home, '', null);
    assert.equal(code, 1);
    assert.equal(out, '服务器正在启动\n服务器启动失败\n');
    assert.match(err, /http服务器启动失败，错误信息：\n.+\n/);
  }));

test('the first start on an empty home makes the tables, and so does a start without vazur.db', () =>
  withHome(async (home) => {
    // Port 80 may be taken or closed to us: the tables come before the start either way.
    const { out } = await runUntil(home, '服务器正在运行', 'SIGTERM');
    assert.match(out, /^recordbook: .*vazur\.db is ready\n服务器正在启动\n/);
    const db = path.join(home, 'vazur.db');
    // The three tables, the register, the service's own settings, the administration log and the
    // log's kept count, beside the search indexes' own.
    assert.equal(
      execFileSync('sqlite3', [db, "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'table' " +
        "AND name NOT LIKE 'LogSearch%' AND name NOT LIKE 'BookSearch%' AND name NOT LIKE '%Gram' AND name NOT LIKE '%Replaced' ORDER BY name)"], { encoding: 'utf8' }),
      'AdminLog Borrowers LogCount OperationLog Operators Settings UsrList\n',
    );

    rmSync(db);
    writeFileSync(path.join(home, 'webserver.ini'), '[SERVER]\nport=0\n');
    const { out: again } = await runUntil(home, '服务器正在运行', 'SIGTERM');
    assert.doesNotMatch(again, /is ready/);
    // A home that holds only webserver.ini gets its database at the start, and error.log says so.
    assert.equal(existsSync(db), true);
    assert.match(readFileSync(path.join(home, 'error.log'), 'utf8'), /\r\n数据库文件不存在，已新建：.*vazur\.db\r\n\r\n$/);
  }));
// Starts the program headless; resolves with the child, its port and a promise of its end.
function startProgram(home) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['--home', home, '--headless'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    const ended = new Promise((done) => child.on('close', (code) => done({ code, out, err })));
    const watchdog = setTimeout(() => child.kill('SIGKILL'), 30000);
    ended.then(() => clearTimeout(watchdog));
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => (err += chunk));
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const running = out.match(/服务器正在运行 http:\/\/\S+:(\d+)\n/);
      if (running) resolve({ child, port: Number(running[1]), ended });
    });
    child.on('error', reject);
    ended.then(() => reject(new Error(`the program ended early: ${out}${err}`)));
  });
}

// Everything `socket` receives until the server closes it.
function received(socket) {
  return new Promise((resolve) => {
    let data = '';
    socket.setEncoding('latin1');
    socket.on('data', (chunk) => (data += chunk));
    socket.on('error', () => {});
    socket.on('close', () => resolve(data));
  });
}

test('SIGINT while requests wait inside their bodies: each is answered, then the program exits 0', () =>
  withHome(async (home) => {
    writeFileSync(path.join(home, 'webserver.ini'), '[SERVER]\nport=0\n');
    const { child, port, ended } = await startProgram(home);
    const head =
      'POST / HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 5\r\n\r\na=';
    const sockets = [];
    for (let i = 0; i < 8; i++) {
      const socket = net.connect(port, '127.0.0.1');
      await new Promise((resolve) => socket.once('connect', resolve));
      socket.write(head);
      sockets.push(socket);
    }
    const answers = sockets.map(received);
    // Connections are accepted in order: once this one is answered, the others are being served.
    const probe = net.connect(port, '127.0.0.1', () => probe.write('GET / HTTP/1.1\r\nHost: t\r\n\r\n'));
    assert.match(await received(probe), /^HTTP\/1\.1 302 /);
    child.kill('SIGINT');
    await new Promise((resolve) => setTimeout(resolve, 1));
    for (const socket of sockets) socket.write('123');
    for (const answer of await Promise.all(answers)) {
      assert.match(answer, /^HTTP\/1\.1 302 Moved Temporarily\r\n/);
    }
    const { code, out, err } = await ended;
    assert.equal(code, 0, err);
    assert.doesNotMatch(err, /Sanitizer/);
    assert.match(out, /服务器已经停止\n$/);
  }));

test('--set-admin-password takes the password from a file it removes, or from standard input, and the first sign-in asks for no change', () =>
  withHome(async (home) => {
    writeFileSync(path.join(home, 'webserver.ini'), '[SERVER]\nport=0\nadminpassword=tovel\n');
    const file = path.join(home, 'password.txt');
    const set = (source, input) =>
      spawnSync(binary, ['--home', home, '--set-admin-password', source], { encoding: 'utf8', input });
    writeFileSync(file, 'Chosen-Pass1\r\n');
    const fromFile = set(file);
    assert.equal(fromFile.status, 0, fromFile.stderr);
    assert.match(fromFile.stdout, /管理员密码已设置/);
    assert.equal(existsSync(file), false);
    const short = set('-', 'short12\n');
    assert.equal(short.status, 1);
    assert.match(short.stderr, /新密码至少需要8个字符/);
    const missing = set(file);
    assert.equal(missing.status, 1);
    assert.match(missing.stderr, /cannot read/);
    for (const output of [fromFile, short, missing]) {
      assert.doesNotMatch(output.stdout + output.stderr, /Chosen-Pass1|short12/);
    }

    const service = await startService(home);
    try {
      const landing = async (password) => {
        const answer = await fetch(`http://127.0.0.1:${service.port}/signin.vexa`, {
          method: 'POST',
          body: new URLSearchParams({ username: 'admin', password }),
          redirect: 'manual',
        });
        return answer.headers.get('location') ?? `status ${answer.status}`;
      };
      assert.match(await landing('Chosen-Pass1'), /\/adminusers\.vexa$/);
      assert.doesNotMatch(await landing('tovel'), /\/admin/);
      // Set again while the service runs: the next sign-in takes the new one.
      assert.equal(set('-', 'Other-Pass-2\n').status, 0);
      assert.match(await landing('Other-Pass-2'), /\/adminusers\.vexa$/);
      assert.doesNotMatch(await landing('Chosen-Pass1'), /\/admin/);
    } finally {
      await service.stop();
    }
  }));
