// Shared pieces of the browser tests: a recordbook server on a temporary home and a headless
// Chromium driven by playwright-core.
import { spawn, execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const binary = process.env.RB_BINARY ?? path.resolve('build-test/recordbook');

// The stored digest of an operator's own password; an operator without one cannot sign in.
export const operatorDigest = (cid, password) =>
  createHash('md5').update(`${cid}${password}tovel`).digest('hex').toUpperCase();

// Text as an SQL literal; test data only.
export const sqlText = (value) => `'${String(value).replaceAll("'", "''")}'`;

// The administrator password the test servers are set to: long enough to be kept, so that a
// sign-in lands on the administration pages (the starter password asks for a change first).
export const ADMIN_PASSWORD = 'admin-pass-1';

// Starts recordbook headless on a free port with a fresh database. `ini` adds lines to [SERVER].
export async function startServer({ ini = '' } = {}) {
  const home = mkdtempSync(path.join(tmpdir(), 'rb-browser-'));
  writeFileSync(path.join(home, 'webserver.ini'), `[SERVER]\nport=0\nadminpassword=${ADMIN_PASSWORD}\n${ini}`);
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
  // The sqlite3 shell's arguments for the server's database. It waits out the server's own
  // short writes (the search index's catch-up writes right after lending).
  const shell = ['-cmd', '.timeout 10000', path.join(home, 'vazur.db')];
  return {
    home,
    port,
    url: (target = '/') => `http://127.0.0.1:${port}${target}`,
    // Runs SQL against the server's database.
    sql: (statement) =>
      execFileSync('sqlite3', ['-batch', ...shell, statement], {
        encoding: 'utf8',
      }),
    // The rows a query gives, as objects from column name to value.
    rows: (statement) =>
      JSON.parse(
        execFileSync('sqlite3', ['-json', ...shell, statement], {
          encoding: 'utf8',
        }) || '[]',
      ),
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

// Adds operation-log rows, each { cidBook, nameBook, operation, time, reason } (reason null or
// left out: NULL), all handled by operator 0000000001 王五 for borrower 0000000009 钱九.
export function addLogEvents(server, events) {
  const rows = events.map(
    ({ cidBook, nameBook, operation, time, reason = null }) =>
      `(${sqlText(cidBook)}, ${sqlText(nameBook)}, '0000000001', '王五', '0000000009', '钱九', ` +
      `${sqlText(operation)}, ${sqlText(time)}, ${reason === null ? 'NULL' : sqlText(reason)}, 'SIG')`,
  );
  server.sql(
    'INSERT INTO OperationLog (CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, NameBorrow, ' +
      `Operation, TimeOP, BorrowReason, Signature) VALUES ${rows.join(',')}`,
  );
}

// Signs out by the menu's 退出登录 button (sign-out is a post); resolves on the sign-in page.
export async function signOutByMenu(page) {
  await Promise.all([page.waitForURL(/\/login\.vexa$/), page.click('form[action="logout.vexa"] button')]);
}

// Signs the operator `cid` in through the sign-in form of `server`; resolves on the workspace.
export async function signInOperator(page, server, { cid, password }) {
  await page.goto(server.url('/login.vexa'));
  await page.fill('input[name=username]', cid);
  await page.fill('input[name=password]', password);
  await Promise.all([page.waitForURL(/\/operate\.vexa$/), page.click('button[type=submit]')]);
}

// The folder RB_SHOTS names, made on first use, for screenshots people look at; undefined when
// the variable is not set.
export function shotsFolder() {
  const folder = process.env.RB_SHOTS;
  if (folder) mkdirSync(folder, { recursive: true });
  return folder;
}

// A full-page screenshot of `page` as `name`.png in the RB_SHOTS folder, when there is one.
export async function shoot(page, name) {
  const folder = shotsFolder();
  if (folder) await page.screenshot({ path: path.join(folder, `${name}.png`), fullPage: true });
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

// What the open SweetAlert dialog shows: its text (its lines joined by "\n"), its icon, its
// buttons' texts and the confirm button's colour.
export function readDialog(page) {
  return page.evaluate(() => {
    const modal = document.querySelector('.sweet-alert');
    const shown = (element) => getComputedStyle(element).display !== 'none';
    const icons = [...modal.querySelectorAll('.sa-icon')].filter(shown);
    const confirm = modal.querySelector('button.confirm');
    const cancel = modal.querySelector('button.cancel');
    return {
      text: modal.querySelector(':scope > p').innerText,
      icon: icons.map((icon) => icon.classList[1]).join(' '),
      confirm: confirm.textContent,
      confirmColour: getComputedStyle(confirm).backgroundColor,
      cancel: shown(cancel) ? cancel.textContent : null,
    };
  });
}

// Waits for the SweetAlert dialog titled `title` to settle; returns what it shows. SweetAlert
// takes a click on a button with a callback only once it has marked itself "visible", 500 ms
// after opening. The pointer is moved off first: a dialog that opens under it shows its button's
// hover shade.
export async function dialog(page, title) {
  await page.mouse.move(0, 0);
  await page.waitForFunction((wanted) => {
    const modal = document.querySelector('.sweet-alert');
    return modal?.classList.contains('visible') && modal.querySelector('h2').textContent === wanted;
  }, title);
  return readDialog(page);
}

// Waits until the dialog and its overlay have faded out: SweetAlert's fade-out, still running,
// would hide a dialog opened meanwhile.
export const dialogGone = (page) =>
  page.waitForFunction(() =>
    ['.sweet-alert', '.sweet-overlay'].every((s) => getComputedStyle(document.querySelector(s)).display === 'none'),
  );

// Closes the dialog with `button` and waits until it has faded out.
export async function closeDialog(page, button = 'confirm') {
  await page.click(`.sweet-alert button.${button}`);
  await dialogGone(page);
}

// Clears the sign-in of the browser's session on `server`, as its expiry does: logout with the
// browser's cookie.
export async function expireSession(server, context) {
  const cookie = (await context.cookies()).find((c) => c.name === 'VEXASESSID');
  const headers = { Cookie: `VEXASESSID=${cookie.value}` };
  const logout = await fetch(server.url('/logout.vexa'), { method: 'POST', headers, redirect: 'manual' });
  if (logout.status !== 302) throw new Error(`logout answered ${logout.status}`);
  const check = await fetch(server.url('/keepsession.vexa'), { headers });
  if ((await check.text()) !== 'timeout') throw new Error('the session is still signed in');
}
