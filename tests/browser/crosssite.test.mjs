// A page elsewhere that makes the signed-in operator's browser post a lending: the service
// refuses it and nothing is lent. From another site the browser does not even send the session
// (SameSite=Lax); from another port of the same host it does, and the Origin check stops it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { addBook, bookRow, logRows, openWorkspace, startWorkspaceSite, stopWorkspaceSite } from './workspace.mjs';

let server;
let attacker;

before(async () => {
  server = await startWorkspaceSite();
});

after(async () => {
  attacker?.close();
  await stopWorkspaceSite();
});

test('a lending posted from another site or another port is refused and lends nothing', async () => {
  const book = addBook('李四');
  const form = `<form method="post" action="${server.url('/operateborrow.vexa')}">` +
    `<input name="bookid" value="${book}"><input name="bookname" value="李四">` +
    '<input name="borrowerid" value="0000000999"><input name="borrowername" value="x">' +
    '<input name="borrowreason" value="y"></form><script>document.forms[0].submit()</script>';
  attacker = http.createServer((request, response) => {
    response.setHeader('Content-Type', 'text/html; charset=utf-8');
    response.end(form);
  });
  await new Promise((resolve) => attacker.listen(0, resolve));
  const { context } = await openWorkspace();
  for (const [host, sameSite] of [['localhost', false], ['127.0.0.1', true]]) {
    const page = await context.newPage();
    const posted = new Promise((resolve) => page.on('response', (r) => r.request().method() === 'POST' && resolve(r)));
    await page.goto(`http://${host}:${attacker.address().port}/`);
    const response = await posted;
    assert.equal(response.status(), 403, host);
    assert.equal(await response.text(), '403 Forbidden');
    const cookie = (await response.request().allHeaders()).cookie ?? '';
    assert.equal(cookie.includes('VEXASESSID='), sameSite, `${host}: ${cookie}`);
    await page.close();
  }
  assert.equal(bookRow(book).TimeBorrow, null);
  assert.deepEqual(logRows(book), []);
  await context.close();
});
