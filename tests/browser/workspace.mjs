// The operator workspace under test, shared by the browser tests of the workspace: a server with
// one operator, record books added per test, a signed-in page, and readers for the page's mode
// and its SweetAlert dialogs.
import {
  expireSession as expireSessionOf, launchBrowser, operatorDigest, readDialog, sqlText, startServer, watchedPage,
} from './support.mjs';

export { closeDialog, dialogGone } from './support.mjs';

export const OPERATOR = { cid: '0000000001', name: '张三', password: 'secret-1' };

let server;
let browser;
let serial = 100;

// A staff number no other test uses.
export const freshCid = () => String(serial++).padStart(10, '0');

export const rows = (statement) => server.rows(statement);

export function addOperator({ cid, name, password }) {
  server.sql(`INSERT INTO Operators (CID, Name, Password) VALUES (${sqlText(cid)}, ${sqlText(name)}, ${sqlText(operatorDigest(cid, password))})`);
}

// A record book; lent out when `timeBorrow` is given.
export function addBook(name, timeBorrow = null) {
  const cid = freshCid();
  const time = timeBorrow === null ? 'NULL' : sqlText(timeBorrow);
  server.sql(`INSERT INTO UsrList (CID, Name, TimeBorrow) VALUES (${sqlText(cid)}, ${sqlText(name)}, ${time})`);
  return cid;
}

// A lending of `cid` to `borrower` ({ cid, name }) at `time` in the log, as the workspace writes it.
export function logLending(cid, bookName, borrower, time) {
  server.sql(
    'INSERT INTO OperationLog (CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, NameBorrow, Operation, TimeOP, BorrowReason, Signature) ' +
      `VALUES (${[cid, bookName, OPERATOR.cid, OPERATOR.name, borrower.cid, borrower.name, '借出', time, '', 'SIG'].map(sqlText).join(', ')})`,
  );
}

export const bookRow = (cid) => rows(`SELECT TimeBorrow, BorrowReason FROM UsrList WHERE CID = ${sqlText(cid)}`)[0];
export const logRows = (cid) => rows(`SELECT * FROM OperationLog WHERE CIDBook = ${sqlText(cid)} ORDER BY AutoID`);

// Signs in through the sign-in form; returns the texts of the alerts shown on the way.
export async function signIn(page, { cid, password }) {
  await page.goto(server.url('/login.vexa'));
  await page.fill('input[name=username]', cid);
  await page.fill('input[name=password]', password);
  const alerts = [];
  const onDialog = (dialog) => {
    alerts.push(dialog.message());
    dialog.accept();
  };
  page.on('dialog', onDialog);
  await Promise.all([page.waitForURL(/\/operate\.vexa$/), page.click('button[type=submit]')]);
  page.off('dialog', onDialog);
  return alerts;
}

// A signed-in workspace, ready for a scan; `lookups` collects the bodies of the lookups sent
// from it.
export async function openWorkspace({ viewport, operator = OPERATOR, prepare } = {}) {
  const { context, page, problems } = await watchedPage(browser, viewport);
  if (prepare) await prepare(context, page);
  const alerts = await signIn(page, operator);
  // The field's autofocus lands with a rendering step, which may come after the load event;
  // keys typed before it are lost, as they would be for a person scanning that early.
  await waitForFocus(page, 'bookid');
  const lookups = [];
  // The number each lookup asked for (a book's lookup also asks for the holder).
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === '/getnamebycid.vexa') lookups.push(`cid=${new URLSearchParams(request.postData()).get('cid')}`);
  });
  return { context, page, problems, lookups, alerts };
}

// Replaces a field's value with `text` in one input event, the way a paste does. No click: a
// click on the borrower field has a meaning of its own.
export async function paste(page, selector, text) {
  await page.focus(selector);
  await page.evaluate((s) => document.querySelector(s).select(), selector);
  if (text === '') await page.keyboard.press('Backspace');
  else await page.keyboard.insertText(text);
}

export async function typeNumber(page, selector, cid) {
  const reply = page.waitForResponse((response) => new URL(response.url()).pathname === '/getnamebycid.vexa');
  await paste(page, selector, cid);
  await reply;
}

export const isVisible = (page, selector) => page.locator(selector).isVisible();

// A barcode scanner's pause between keys, in milliseconds.
export const SCANNER_DELAY_MS = 5;

// Types a number the way a barcode scanner does: the digits with no delay between keys (or
// `delay` ms), then Enter.
export async function scan(page, cid, delay = 0) {
  await page.keyboard.type(cid, { delay });
  await page.keyboard.press('Enter');
}

export const focusedId = (page) => page.evaluate(() => document.activeElement?.id ?? '');

export async function waitForFocus(page, id) {
  try {
    await page.waitForFunction((wanted) => document.activeElement?.id === wanted, id);
  } catch (error) {
    // Where focus was instead, and what the page showed, tell why it never came.
    const state = await page
      .evaluate(() => ({
        focused: document.activeElement?.id || document.activeElement?.tagName,
        dialog: document.querySelector('.sweet-alert.showSweetAlert')?.textContent.trim() ?? null,
      }))
      .catch(() => null);
    error.message += `\nwaiting for focus on #${id}; the page had ${JSON.stringify(state)}`;
    throw error;
  }
}

export async function waitForValue(page, id, value) {
  await page.waitForFunction(([i, v]) => document.getElementById(i).value === v, [id, value]);
}

// What the focused field holds and which part of it is selected.
export const focusedSelection = (page) =>
  page.evaluate(() => {
    const field = document.activeElement;
    return { id: field.id, value: field.value, selected: field.value.slice(field.selectionStart, field.selectionEnd) };
  });

export async function mode(page) {
  return {
    reason: await isVisible(page, '#div_reason'),
    borrow: await isVisible(page, '#btn_borrow'),
    return: await isVisible(page, '#btn_return'),
  };
}
// The desk mode whose switch button is pressed ('lend', 'return'; 'both' or 'none' are faults),
// and the labels of the person's fields.
export async function deskMode(page) {
  return page.evaluate(() => {
    const pressed = (id) => document.getElementById(id).getAttribute('aria-pressed') === 'true';
    const lend = pressed('btn_mode_lend');
    const back = pressed('btn_mode_return');
    const label = (id) => document.querySelector(`label[for=${id}]`).textContent;
    return {
      mode: lend && back ? 'both' : lend ? 'lend' : back ? 'return' : 'none',
      labels: [label('borrowerid'), label('borrowername')],
    };
  });
}
export const LEND_DESK = { mode: 'lend', labels: ['借出人员工号', '借出人姓名'] };
export const RETURN_DESK = { mode: 'return', labels: ['归还人员工号', '归还人姓名'] };

// Switches the desk mode by its key (F2 lending, F3 return) and waits until the page shows it.
export async function pressDeskMode(page, wanted) {
  await page.keyboard.press(wanted === 'return' ? 'F3' : 'F2');
  const id = wanted === 'return' ? 'btn_mode_return' : 'btn_mode_lend';
  await page.waitForFunction((i) => document.getElementById(i).getAttribute('aria-pressed') === 'true', id);
}

export const NONE = { reason: false, borrow: false, return: false };
export const LENDING = { reason: true, borrow: true, return: false };
export const RETURN = { reason: false, borrow: false, return: true };

export async function values(page, ...ids) {
  const result = {};
  for (const id of ids) result[id] = await page.inputValue(`#${id}`);
  return result;
}

// Waits for the SweetAlert dialog titled `title` to be open; returns what it shows. The pointer is
// moved off first: a dialog that opens under it shows its button's hover shade.
export async function dialog(page, title) {
  await page.mouse.move(0, 0);
  await page.waitForFunction((wanted) => {
    const modal = document.querySelector('.sweet-alert');
    return (
      modal?.classList.contains('showSweetAlert') &&
      getComputedStyle(modal).display === 'block' &&
      modal.querySelector('h2').textContent === wanted
    );
  }, title);
  return readDialog(page);
}

// From the borrower's number: Tab, Tab to the button, Enter, and Enter on the confirmation; returns
// the message that follows.
export async function sendFromBorrower(page) {
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await dialog(page, '操作确认');
  await page.keyboard.press('Enter');
  return dialog(page, '操作提示');
}

// Answers the open dialog from the keyboard and waits until it has closed.
export async function answerDialog(page, key) {
  await page.keyboard.press(key);
  await page.waitForFunction(() => !document.querySelector('.sweet-alert').classList.contains('showSweetAlert'));
}

// Clears the session's sign-in on the server, as its expiry does.
export const expireSession = (context) => expireSessionOf(server, context);

export async function reloginBoxShown(page) {
  return (await isVisible(page, '#div_login')) && (await isVisible(page, '#div_mask'));
}

// Starts the server and the browser and adds the operator; returns the server.
export async function startWorkspaceSite() {
  server = await startServer();
  browser = await launchBrowser();
  addOperator(OPERATOR);
  return server;
}

export async function stopWorkspaceSite() {
  await browser?.close();
  await server?.stop();
}
