// The installed program and its systemd unit: `cmake --install` into a scratch prefix, the unit
// checked by systemd-analyze, and the unit's own command lines run by hand as an unprivileged user
// (no systemd runs here), serving the sign-in page from a fresh home.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { chmodSync, chownSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { binary, startService } from './support.mjs';

const build = path.dirname(binary);
const unitHome = '/var/lib/recordbook';

async function withPrefix(body) {
  const prefix = mkdtempSync(path.join(tmpdir(), 'rb-install-'));
  try {
    execFileSync('cmake', ['--install', build, '--prefix', prefix], { stdio: 'ignore' });
    await body(prefix, path.join(prefix, 'lib/systemd/system/recordbook.service'));
  } finally {
    rmSync(prefix, { recursive: true, force: true });
  }
}

// The values of `key` in the unit, in order.
const unitValues = (unit, key) =>
  [...readFileSync(unit, 'utf8').matchAll(new RegExp(`^${key}=(.*)$`, 'gm'))].map((match) => match[1]);

test('the install puts the program, the unit and the README under the prefix', () =>
  withPrefix((prefix, unit) => {
    assert.ok(statSync(path.join(prefix, 'bin/recordbook')).mode & 0o111);
    assert.ok(existsSync(path.join(prefix, 'share/doc/recordbook/README.md')));
    assert.deepEqual(unitValues(unit, 'ExecStart'), [`${prefix}/bin/recordbook --home ${unitHome} --headless`]);
    for (const [key, value] of [
      ['User', 'recordbook'],
      ['StateDirectory', 'recordbook'],
      ['Restart', 'on-failure'],
      ['NoNewPrivileges', 'yes'],
      ['ProtectSystem', 'strict'],
      ['ProtectHome', 'yes'],
      ['PrivateTmp', 'yes'],
      ['ReadWritePaths', unitHome],
    ]) {
      assert.deepEqual(unitValues(unit, key), [value], key);
    }
  }));

const analyze = spawnSync('systemd-analyze', ['--version']);
test('systemd-analyze verify passes on the unit without a remark', { skip: analyze.error && 'no systemd-analyze' }, () =>
  withPrefix((prefix, unit) => {
    const verify = spawnSync('systemd-analyze', ['verify', unit], { encoding: 'utf8' });
    assert.equal(verify.status, 0, verify.stderr);
    assert.equal(verify.stderr, '');
  }));

const root = process.getuid() === 0;
test('the unit\'s command lines, run as an unprivileged user on a fresh home, serve the sign-in page', { skip: !root && 'needs root to change user' }, () =>
  withPrefix(async (prefix, unit) => {
    const home = mkdtempSync(path.join(tmpdir(), 'rb-state-'));
    // The service's user must reach the installed program and own its home, as StateDirectory= does.
    chmodSync(prefix, 0o755);
    const nobody = Number(execFileSync('id', ['-u', 'nobody'], { encoding: 'utf8' }));
    const nogroup = Number(execFileSync('id', ['-g', 'nobody'], { encoding: 'utf8' }));
    chownSync(home, nobody, nogroup);
    const asService = (line) => {
      const [program, ...args] = line.replaceAll(unitHome, home).split(' ');
      return ['setpriv', [`--reuid=${nobody}`, `--regid=${nogroup}`, '--clear-groups', program, ...args]];
    };
    let service;
    try {
      const [pre] = unitValues(unit, 'ExecStartPre');
      execFileSync(...asService(pre));
      assert.equal(statSync(path.join(home, 'vazur.db')).uid, nobody);
      // The three tables, the borrowers, the administration log, the service's own settings and
      // the log's kept count, beside the search indexes' own.
      assert.equal(execFileSync('sqlite3', [path.join(home, 'vazur.db'), '.tables'], { encoding: 'utf8' }).trim().split(/\s+/)
        .filter((name) => !/^(LogSearch|BookSearch)|(Gram|Replaced)$/.test(name)).sort().join(' '),
        'AdminLog Borrowers LogCount OperationLog Operators Settings UsrList');
      // The README's next step: the settings, written as the service's user would.
      writeFileSync(path.join(home, 'webserver.ini'), '[SERVER]\nport=0\nip=127.0.0.1\nadminpassword=tovel\n');
      const [start] = unitValues(unit, 'ExecStart');
      service = await startService(home, asService(start).flat());
      const page = await fetch(`http://127.0.0.1:${service.port}/login.vexa`);
      assert.equal(page.status, 200);
      assert.match(await page.text(), /<form[^>]*signin\.vexa/);
    } finally {
      await service?.stop();
      rmSync(home, { recursive: true, force: true });
    }
  }));
