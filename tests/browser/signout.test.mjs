// A desk PC that others use: after 退出登录, the Back button must not show the names (and, on the
// administration page, ID numbers and phones) of the page left behind, neither from the HTTP
// cache nor from the back-forward cache, which is on in people's browsers.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { ADMIN_PASSWORD, signInOperator, sqlText, startServer, operatorDigest } from './support.mjs';

const OPERATOR = { cid: '0000000001', name: '王五', password: 'secret-1' };
const BOOK = { cid: '1000000001', name: '不该再现', rid: '110101199001019999', mobile: '13912345678' };
const SECRETS = [BOOK.name, BOOK.rid, BOOK.mobile];

let server;

before(async () => {
  server = await startServer();
  server.sql(`INSERT INTO Operators (CID, Name, Password) VALUES (${sqlText(OPERATOR.cid)}, ${sqlText(OPERATOR.name)}, ${sqlText(operatorDigest(OPERATOR.cid, OPERATOR.password))})`);
  server.sql(`INSERT INTO UsrList (CID, RID, Name, Mobile) VALUES (${[BOOK.cid, BOOK.rid, BOOK.name, BOOK.mobile].map(sqlText).join(', ')})`);
});

after(async () => {
  await server?.stop();
});

// Headless Chromium as the tests launch it; with `backForwardCache` the flag that the driver adds
// to turn that cache off is left out, so it is on as in a browser people use.
function launch({ backForwardCache }) {
  return chromium.launch({
    executablePath: process.env.RB_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    ignoreDefaultArgs: backForwardCache ? ['--disable-back-forward-cache'] : [],
  });
}

// Whether Back from `to` restores `from` out of the back-forward cache: a mark left in the page's
// own window survives only there.
async function restoredFromCache(page, from, to) {
  await page.goto(from);
  await page.evaluate(() => { window.stillHere = true; });
  await page.goto(to);
  await goBack(page);
  return page.evaluate(() => window.stillHere === true);
}

// Back, done once a whole document shows: a page restored from the back-forward cache fires no
// load event, so that is not waited for.
async function goBack(page) {
  await page.goBack({ waitUntil: 'commit' });
  await page.waitForFunction(() => document.readyState === 'complete');
}

const signInAdmin = async (page) => {
  await page.goto(server.url('/login.vexa'));
  await page.fill('input[name=username]', 'admin');
  await page.fill('input[name=password]', ADMIN_PASSWORD);
  await Promise.all([page.waitForURL(/\/adminusers\.vexa$/), page.click('button[type=submit]')]);
};

const desks = [
  { who: 'operator', signIn: (page) => signInOperator(page, server, OPERATOR), list: '/viewbooks.vexa', shown: [BOOK.name] },
  { who: 'administrator', signIn: signInAdmin, list: '/adminusers.vexa', shown: SECRETS },
];

for (const backForwardCache of [false, true]) {
  test(`Back after sign-out shows no names (back-forward cache ${backForwardCache ? 'on' : 'off'})`, async () => {
    const browser = await launch({ backForwardCache });
    try {
      // The cache is really as named: a page that may be kept comes back from it, or does not.
      const probe = await browser.newPage();
      assert.equal(await restoredFromCache(probe, server.url('/help.html'), server.url('/login.vexa')), backForwardCache);
      await probe.context().close();

      for (const desk of desks) {
        const context = await browser.newContext();
        const page = await context.newPage();
        await desk.signIn(page);
        await page.goto(server.url(desk.list));
        const before = await page.content();
        for (const secret of desk.shown) assert.ok(before.includes(secret), `${desk.who}: ${secret} is listed while signed in`);
        const idBefore = (await context.cookies()).find((c) => c.name === 'VEXASESSID').value;

        await Promise.all([page.waitForURL(/\/login\.vexa$/), page.click('form[action="logout.vexa"] button')]);
        const idAfter = (await context.cookies()).find((c) => c.name === 'VEXASESSID').value;
        assert.notEqual(idAfter, idBefore, `${desk.who}: signing out hands out a new session id`);

        await goBack(page);
        const after = await page.content();
        for (const secret of SECRETS) assert.ok(!after.includes(secret), `${desk.who}: Back shows ${secret} at ${page.url()}`);
        // Back asked the server again, which sent the signed-out browser to sign in.
        await page.waitForURL(/\/login\.vexa$/);
        await context.close();
      }
    } finally {
      await browser.close();
    }
  });
}

// Signing out is a post, so the menu holds a form's button; it looks as the link it replaced.
test('the sign-out button looks like the link it replaced', async () => {
  const browser = await launch({ backForwardCache: false });
  try {
    const page = await browser.newPage();
    await signInAdmin(page);
    const looks = await page.evaluate(() => {
      const button = document.querySelector('form[action="logout.vexa"] button');
      const menu = button.closest('ul');
      const old = document.createElement('li');
      old.className = 'float-right';
      old.innerHTML = '<span class="icon-sign-out"><a href="#">退出登录</a></span>';
      menu.appendChild(old);
      const pick = (element) => {
        const style = getComputedStyle(element);
        const box = element.closest('li').firstElementChild.getBoundingClientRect();
        return {
          color: style.color, fontFamily: style.fontFamily, fontSize: style.fontSize,
          fontWeight: style.fontWeight, background: style.backgroundColor, border: style.borderTopWidth,
          textDecoration: style.textDecorationLine, width: Math.round(box.width), height: Math.round(box.height),
          iconBefore: getComputedStyle(element.closest('li').firstElementChild, '::before').content,
        };
      };
      const result = { button: pick(button), link: pick(old.querySelector('a')), cursor: getComputedStyle(button).cursor };
      old.remove();
      return result;
    });
    assert.deepEqual(looks.button, looks.link);
    assert.equal(looks.cursor, 'pointer');
  } finally {
    await browser.close();
  }
});
