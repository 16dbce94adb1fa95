// The system's own name on every page (the setting `sitename`, and its default), no stand-in
// name anywhere, and the administrator's menu to the two read-only views.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ADMIN_PASSWORD, launchBrowser, signInOperator, sqlText, startServer, watchedPage, operatorDigest } from './support.mjs';

const STAND_INS = /redovid|quillmoor|dazuvavud|vazur|演示版/i;
const OPERATOR = { cid: '0000000001', name: '王五', password: 'secret-1' };

async function withSite(ini, run) {
  const server = await startServer({ ini });
  const browser = await launchBrowser();
  try {
    server.sql(
      `INSERT INTO Operators (CID, Name, Password) VALUES (${sqlText(OPERATOR.cid)}, ${sqlText(OPERATOR.name)}, ${sqlText(operatorDigest(OPERATOR.cid, OPERATOR.password))});` +
        "INSERT INTO UsrList (CID, Name) VALUES ('0000000101', '李四');",
    );
    await run(server, browser);
  } finally {
    await browser.close();
    await server.stop();
  }
}

async function signInAdmin(page, server) {
  await page.goto(server.url('/login.vexa'));
  await page.fill('input[name=username]', 'admin');
  await page.fill('input[name=password]', ADMIN_PASSWORD);
  await Promise.all([page.waitForURL(/\/adminusers\.vexa$/), page.click('button[type=submit]')]);
}

// The footer's text, its no-break spaces as spaces.
const footer = async (page) =>
  (await page.locator('p.text-center.margin-big-top').innerText()).replace(/\u00a0/g, ' ');

test('by default every page names the system 记录簿借还系统 and no page shows a stand-in name', async () => {
  await withSite('', async (server, browser) => {
    const year = String(new Date().getUTCFullYear());
    const seen = [];
    const { context, page, problems } = await watchedPage(browser);
    await page.goto(server.url('/login.vexa'));
    assert.equal(await page.locator('h2').innerText(), '记录簿借还系统');
    assert.equal(await page.title(), '登录 - 记录簿借还系统');
    seen.push(['login', await page.content()]);
    await page.goto(server.url('/help.html'));
    assert.equal(await page.title(), '记录簿借还系统使用说明');
    seen.push(['help', await page.content()]);

    await signInOperator(page, server, OPERATOR);
    assert.equal(await page.title(), '记录簿借阅 - 记录簿借还系统');
    assert.equal(await footer(page), `记录簿借还系统 ${year} | 使用帮助`);
    seen.push(['operate', await page.content()]);
    for (const path of ['/viewbooks.vexa', '/viewdetail.vexa?cid=0000000101', '/operationlog.vexa']) {
      await page.goto(server.url(path));
      assert.match(await page.title(), / - 记录簿借还系统$/);
      seen.push([path, await page.content()]);
    }
    await page.goto(server.url('/viewbooks.vexa'));
    await Promise.all([page.waitForURL(/\/login\.vexa$/), page.click('form[action="logout.vexa"] button')]);

    await signInAdmin(page, server);
    assert.equal(await page.locator('.nav-menu li.active a').innerText(), '记录簿管理');
    seen.push(['adminusers', await page.content()]);
    await page.goto(server.url('/adminoperators.vexa'));
    seen.push(['adminoperators', await page.content()]);
    for (const [name, html] of seen) assert.doesNotMatch(html, STAND_INS, name);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

test('the setting sitename names the sign-in page, the titles, the footers and the help page, escaped', async () => {
  await withSite('sitename=东区 <记录簿> & 借还\n', async (server, browser) => {
    const name = '东区 <记录簿> & 借还';
    const { context, page } = await watchedPage(browser);
    await page.goto(server.url('/login.vexa'));
    assert.equal(await page.locator('h2').innerText(), name);
    assert.equal(await page.title(), `登录 - ${name}`);
    await page.goto(server.url('/help.html'));
    assert.equal(await page.title(), `${name}使用说明`);
    assert.equal(await page.locator('.panel-head strong').innerText(), `${name}使用说明`);
    await signInOperator(page, server, OPERATOR);
    assert.equal(await page.title(), `记录簿借阅 - ${name}`);
    assert.match(await footer(page), new RegExp(`^${name.replace(/[<>&]/g, '.')} \\d{4} \\| 使用帮助$`));
    await context.close();
  });
});

test('the administrator reaches 借阅情况 and 报表打印 from the menu and reads both', async () => {
  await withSite('', async (server, browser) => {
    const { context, page, problems } = await watchedPage(browser);
    await signInAdmin(page, server);
    const menu = await page.locator('.nav-menu li a, .nav-menu li button').allInnerTexts();
    assert.deepEqual(menu, ['记录簿管理', '操作员管理', '借阅人管理', '借阅情况', '报表打印', '管理日志', '退出登录']);
    await Promise.all([page.waitForURL(/\/viewbooks\.vexa$/), page.click('.nav-menu a:text-is("借阅情况")')]);
    assert.equal(await page.locator('.nav-menu li.active a').innerText(), '借阅情况');
    assert.equal(await page.locator('td[data-title="记录簿编号"]').first().innerText(), '0000000101');
    await page.goto(server.url('/viewdetail.vexa?cid=0000000101'));
    assert.match(await page.locator('.panel-head strong').innerText(), /0000000101.*李四/);
    await Promise.all([page.waitForURL(/\/viewbooks\.vexa$/), page.click('a:text-is("返回记录列表")')]);
    await Promise.all([page.waitForURL(/\/operationlog\.vexa$/), page.click('.nav-menu a:text-is("报表打印")')]);
    assert.equal(await page.locator('.panel-head strong').first().innerText(), '记录簿借还记录');
    // Read only: nothing on either view changes a row.
    await page.goto(server.url('/viewbooks.vexa'));
    assert.equal(await page.locator('#btn_add, .btn_save, .btn_del').count(), 0);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
