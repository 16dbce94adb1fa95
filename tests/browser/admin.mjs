// What the browser tests of the two administration pages share: a server and a browser per test
// file, an administrator's browser, and readings of the rows of the inline table editor.
import { after, before } from 'node:test';
import { createHash } from 'node:crypto';
import { ADMIN_PASSWORD, launchBrowser, sqlText, startServer, watchedPage } from './support.mjs';

export const NETWORK_FAILURE = '网络通信故障！';
export const BOOKS = '/adminusers.vexa';
export const OPERATORS = '/adminoperators.vexa';

export let server;
export let browser;
let serial = 1000;

// Starts the server (with `ini` added to its settings) and the browser before the file's tests
// and stops them after.
export function useAdminSite({ ini = '' } = {}) {
  before(async () => {
    server = await startServer({ ini });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });
}

// A staff number no other test uses.
export const freshCid = () => String(serial++).padStart(10, '0');

export const digestOf = (cid, password) =>
  createHash('md5').update(`${cid}${password}tovel`).digest('hex').toUpperCase();

export function addBook({ cid = freshCid(), name, rid = '', mobile = '' }) {
  server.sql(
    `INSERT INTO UsrList (CID, RID, Name, Mobile) VALUES (${[cid, rid, name, mobile].map(sqlText).join(', ')})`,
  );
  return { cid, name, rid, mobile };
}

export const bookRow = (cid) => server.rows(`SELECT AutoID, CID, RID, Name, Mobile FROM UsrList WHERE CID = ${sqlText(cid)}`);
export const operatorRow = (cid) => server.rows(`SELECT AutoID, CID, Name, Password FROM Operators WHERE CID = ${sqlText(cid)}`);

// A browser signed in as the administrator through the sign-in form, on `path`. `posts` collects
// the bodies sent to the page's action service.
export async function openAdmin(path = BOOKS, { viewport, prepare } = {}) {
  const { context, page, problems } = await watchedPage(browser, viewport);
  if (prepare) await prepare(context, page);
  await page.goto(server.url('/login.vexa'));
  await page.fill('input[name=username]', 'admin');
  await page.fill('input[name=password]', ADMIN_PASSWORD);
  await Promise.all([page.waitForURL(/\/adminusers\.vexa$/), page.click('button[type=submit]')]);
  if (path !== BOOKS) await page.goto(server.url(path));
  const posts = [];
  page.on('request', (request) => {
    if (/action\.vexa$/.test(request.url())) posts.push(request.postData());
  });
  return { context, page, problems, posts };
}

export const listedRows = (page) => page.locator('#show_tbody > tr');
export const rowOf = (page, cid) => page.locator('#show_tbody > tr', { has: page.locator(`input[name=cid][value="${cid}"]`) });

// What a row shows: per data cell either its text (checked against its hidden input, and that
// the cell holds nothing else) or, while it has an input, the saved and the typed value (and
// `password: true` for a password input, `choice: true` for a list); a choice cell's text as
// "label (value)"; the row id; the buttons shown.
export function rowState(row) {
  return row.evaluate((tr) => {
    const shown = (element) => getComputedStyle(element).display !== 'none';
    const operate = tr.querySelector('td.operate');
    const cells = [...tr.children].filter((td) => td !== operate).map((td) => {
      const hidden = td.querySelector('input[type=hidden]');
      const typed = td.querySelector('input:not([type=hidden]), select');
      if (typed) {
        const state = { saved: hidden ? hidden.value : null, typed: typed.value, enabled: !typed.disabled };
        if (typed.type === 'password') return { ...state, password: true };
        return typed.tagName === 'SELECT' ? { ...state, choice: true } : state;
      }
      const text = [...td.childNodes].filter((node) => node.nodeType === Node.TEXT_NODE).map((n) => n.data).join('');
      const others = [...td.children].filter((child) => child !== hidden).length;
      if (td.classList.contains('choice') && others === 0) return `${text} (${hidden.value})`;
      return text === hidden.value && others === 0 ? text : { text, hidden: hidden.value, others };
    });
    return {
      cells,
      id: operate.querySelector('input[name=id]').value,
      buttons: ['save', 'cancel', 'edit', 'del'].filter((name) => shown(operate.querySelector(`.btn_${name}`))),
    };
  });
}

export const SHOWN = ['edit', 'del'];
export const EDITING = ['save', 'cancel'];
export const NEW = ['save', 'del'];

// Types into the row's input of `field`, replacing what it holds.
export const typeInto = (row, field, value) => row.locator(`input:not([type=hidden])[name=${field}]`).fill(value);

// Clicks save on `row` and waits until the reply has been handled: jQuery counts a request as
// active until its handlers have run.
export async function save(page, row) {
  await row.locator('.btn_save').click();
  await page.waitForFunction(() => jQuery.active === 0);
}

// Signs `cid` in through the sign-in form in a browser of its own; returns the alerts shown and
// the page it lands on.
export async function operatorSignIn(cid, password) {
  const { context, page } = await watchedPage(browser);
  await page.goto(server.url('/login.vexa'));
  await page.fill('input[name=username]', cid);
  await page.fill('input[name=password]', password);
  const alerts = [];
  page.on('dialog', (shown) => {
    alerts.push(shown.message());
    shown.accept();
  });
  // The sign-in answers with a redirect or with an alert page that moves on by itself.
  const landing = page.waitForRequest((request) =>
    request.isNavigationRequest() && /\/(operate|login|choosepassword|viewbooks|adminusers)\.vexa$/.test(request.url()),
  );
  await page.click('button[type=submit]');
  const landed = new URL((await landing).url()).pathname;
  await page.waitForLoadState();
  await context.close();
  return { alerts, landed };
}
