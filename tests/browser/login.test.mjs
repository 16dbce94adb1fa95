// The sign-in page in a real browser: it loads whole, and the form refuses empty fields.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, watchedPage } from './support.mjs';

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
  await page.keyboard.type('tovel');
  const [request] = await Promise.all([
    page.waitForRequest((r) => r.method() === 'POST'),
    page.keyboard.press('Enter'),
  ]);
  assert.match(request.url(), /\/signin\.vexa$/);
  assert.equal(request.postData(), 'username=admin&password=tovel');
  await context.close();
});
