// The sign-in page in a real browser: it loads whole, and the form refuses empty fields.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { ADMIN_PASSWORD, launchBrowser, signOutByMenu, startServer, watchedPage } from './support.mjs';

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('the sign-in page loads with no failed request and no script error', async () => {
  const { page, problems, context } = await watchedPage(browser);
  await page.goto(server.url('/'));
  assert.match(page.url(), /\/login\.vexa$/);
  assert.equal(await page.title(), '登录 - 记录簿借还系统');
  // The icons come from the web font: it must have loaded.
  await page.waitForFunction(() => document.fonts.check('14px FontAwesome'));
  assert.deepEqual(problems, []);
  await context.close();
});

test('empty or blank fields are refused beside the field and nothing is sent', async () => {
  const { page, context } = await watchedPage(browser);
  await page.goto(server.url('/login.vexa'));
  const posts = [];
  page.on('request', (request) => {
    if (request.method() === 'POST') posts.push(request.url());
  });
  await page.click('button[type=submit]');
  const accountHelp = page.locator('input[name=username] ~ .input-help');
  await assert.doesNotReject(accountHelp.waitFor());
  assert.equal((await accountHelp.textContent()).trim(), '请填写账号');

  await page.fill('input[name=username]', '0000000001');
  await page.fill('input[name=password]', '   ');
  await page.click('button[type=submit]');
  const passwordHelp = page.locator('input[name=password] ~ .input-help');
  assert.equal((await passwordHelp.textContent()).trim(), '请填写密码');
  assert.equal(await page.locator('input[name=username] ~ .input-help').count(), 0);
  assert.deepEqual(posts, []);
  await context.close();
});

test('the account field has focus on load, and a form filled from the keyboard posts to signin', async () => {
  const { page, context } = await watchedPage(browser);
  await page.goto(server.url('/login.vexa'));
  await page.waitForFunction(() => document.activeElement === document.querySelector('input[name=username]'));
  await page.keyboard.type('admin');
  await page.keyboard.press('Tab');
  await page.keyboard.type(ADMIN_PASSWORD);
  const [request] = await Promise.all([
    page.waitForRequest((r) => r.method() === 'POST'),
    page.keyboard.press('Enter'),
  ]);
  assert.match(request.url(), /\/signin\.vexa$/);
  assert.equal(request.postData(), `username=admin&password=${ADMIN_PASSWORD}`);
  await context.close();
});

test('the starter password leads to 修改管理员密码, which must be done before any other page opens', async () => {
  const starter = await startServer({ ini: 'adminpassword=tovel\n' });
  const { page, problems, context } = await watchedPage(browser);
  try {
    const signIn = async (password) => {
      await page.goto(starter.url('/login.vexa'));
      await page.fill('input[name=username]', 'admin');
      await page.fill('input[name=password]', password);
      await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
    };
    await signIn('tovel');
    assert.match(page.url(), /\/adminpassword\.vexa$/);
    assert.equal(await page.title(), '修改管理员密码 - 记录簿借还系统');
    for (const other of ['/adminusers.vexa', '/adminoperators.vexa', '/operationlog.vexa']) {
      await page.goto(starter.url(other));
      assert.match(page.url(), /\/adminpassword\.vexa$/, other);
    }
    await page.fill('input[name=newpassword]', 'Chosen-Pass1');
    await page.fill('input[name=newpassword2]', 'Chosen-Pass2');
    await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
    assert.equal((await page.textContent('#password_alert')).trim(), '两次输入的密码不一致');

    await page.fill('input[name=newpassword]', 'Chosen-Pass1');
    await page.fill('input[name=newpassword2]', 'Chosen-Pass1');
    await Promise.all([page.waitForURL(/\/adminusers\.vexa$/), page.click('button[type=submit]')]);
    assert.match(starter.sql("SELECT Value FROM Settings WHERE Name = 'adminpassword'"), /^pbkdf2-sha256\$200000\$[0-9a-f]{32}\$[0-9a-f]{64}\n$/);

    await signOutByMenu(page);
    await signIn('Chosen-Pass1');
    assert.match(page.url(), /\/adminusers\.vexa$/);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await starter.stop();
  }
});
