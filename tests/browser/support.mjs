// Shared pieces of the browser tests: a recordbook server on a temporary home and a headless
// Chromium driven by playwright-core.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const binary = process.env.RB_BINARY ?? path.resolve('build-test/recordbook');

// Text as an SQL literal; test data only.
export const sqlText = (value) => `'${String(value).replaceAll("'", "''")}'`;

// Starts recordbook headless on a free port with a fresh database. `ini` adds lines to [SERVER].
export async function startServer({ ini = '' } = {}) {
  const home = mkdtempSync(path.join(tmpdir(), 'rb-browser-'));
  writeFileSync(path.join(home, 'webserver.ini'), `[SERVER]\nport=0\nadminpassword=tovel\n${ini}`);
  execFileSync(binary, ['--home', home, '--init-db']);
  const child = spawn(binary, ['--home', home, '--headless'], { stdio: ['ignore', 'pipe', 'pipe'] });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = out.match(/服务器正在运行 http:\/\/[^\s:]+(?::(\d+))?/);
      if (match) resolve(Number(match[1] ?? 80));
    });
    child.on('exit', (code) => reject(new Error(`recordbook exited with ${code}: ${out}`)));
  });
  return {
    home,
    port,
    url: (target = '/') => `http://127.0.0.1:${port}${target}`,
    // Runs SQL against the server's database.
    sql: (statement) =>
      execFileSync('sqlite3', ['-batch', path.join(home, 'vazur.db'), statement], {
        encoding: 'utf8',
      }),
    // Stops the program; one that does not end within a few seconds is killed and reported.
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const ended = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        let watchdog;
        const late = new Promise((resolve) => (watchdog = setTimeout(resolve, 10000, 'late')));
        const outcome = await Promise.race([ended, late]);
        clearTimeout(watchdog);
        if (outcome === 'late') {
          child.kill('SIGKILL');
          throw new Error('recordbook did not stop on SIGTERM');
        }
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// A headless Chromium with the flags this sandbox needs.
export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.RB_CHROMIUM ?? '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// A page that records failed requests and script errors, for tests that want none.
export async function watchedPage(browser, viewport = { width: 1280, height: 800 }) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`script error: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`failed: ${request.url()}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`${response.status()}: ${response.url()}`);
  });
  return { context, page, problems };
}
