// The service behind Debian's nginx as a TLS reverse proxy (a self-signed certificate made here),
// with trustproxy=1 and ip=127.0.0.1: redirects stay on https with the proxy's host and port, the
// session cookie is Secure, and the workspace lends a book through the proxy.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchBrowser, operatorDigest, startServer } from './support.mjs';

let server;
let proxy;
let proxyDir;
let proxyPort;

const freePort = () =>
  new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });

before(async () => {
  server = await startServer({ ini: 'ip=127.0.0.1\ntrustproxy=1\n' });
  server.sql(`INSERT INTO Operators (CID, Name, Password) VALUES ('0000000001', '张三', '${operatorDigest('0000000001', 'secret-1')}');` +
    "INSERT INTO UsrList (CID, Name) VALUES ('0000000101', '李四');" +
    "INSERT INTO UsrList (CID, Name) VALUES ('0000000102', '王五');");
  proxyDir = mkdtempSync(path.join(tmpdir(), 'rb-nginx-'));
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=localhost',
    '-keyout', path.join(proxyDir, 'key.pem'), '-out', path.join(proxyDir, 'cert.pem')], { stdio: 'ignore' });
  proxyPort = await freePort();
  const user = process.getuid() === 0 ? 'user root root;' : '';
  writeFileSync(path.join(proxyDir, 'nginx.conf'), `
${user}
worker_processes 1;
pid ${proxyDir}/nginx.pid;
error_log ${proxyDir}/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path ${proxyDir}/body;
  proxy_temp_path ${proxyDir}/proxy;
  fastcgi_temp_path ${proxyDir}/fastcgi;
  uwsgi_temp_path ${proxyDir}/uwsgi;
  scgi_temp_path ${proxyDir}/scgi;
  server {
    listen 127.0.0.1:${proxyPort} ssl;
    server_name 127.0.0.1;
    ssl_certificate ${proxyDir}/cert.pem;
    ssl_certificate_key ${proxyDir}/key.pem;
    location / {
      proxy_pass http://127.0.0.1:${server.port};
      proxy_set_header Host $host;
      proxy_set_header X-Forwarded-Proto $scheme;
      proxy_set_header X-Forwarded-Host $host:$server_port;
      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;
    }
  }
}
`);
  proxy = spawn('nginx', ['-p', proxyDir, '-c', path.join(proxyDir, 'nginx.conf'), '-g', 'daemon off;'], { stdio: 'inherit' });
  // Ready when it accepts connections.
  for (let tries = 0; ; tries += 1) {
    const up = await new Promise((resolve) => {
      const socket = net.connect(proxyPort, '127.0.0.1', () => resolve(socket.destroy() || true));
      socket.on('error', () => resolve(false));
    });
    if (up) break;
    if (tries > 100 || proxy.exitCode !== null) throw new Error('nginx did not start');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
});

after(async () => {
  if (proxy && proxy.exitCode === null) {
    const ended = new Promise((resolve) => proxy.once('exit', resolve));
    proxy.kill('SIGQUIT');
    await ended;
  }
  if (proxyDir) rmSync(proxyDir, { recursive: true, force: true });
  if (server) await server.stop();
});

test('through nginx with TLS, sign-in stays on https, the cookie is Secure and the workspace lends', async () => {
  const browser = await launchBrowser();
  try {
    // The certificate is self-signed; everything else is watched as in the other browser tests.
    const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(`script error: ${error.message}`));
    page.on('requestfailed', (request) => problems.push(`failed: ${request.url()}`));
    const origin = `https://127.0.0.1:${proxyPort}`;
    const redirects = [];
    page.on('response', (response) => {
      const location = response.headers().location;
      if (location) redirects.push(location);
    });
    await page.goto(`${origin}/`);
    assert.equal(page.url(), `${origin}/login.vexa`);
    await page.fill('input[name=username]', '0000000001');
    await page.fill('input[name=password]', 'secret-1');
    page.on('dialog', (dialog) => dialog.accept());
    await Promise.all([page.waitForURL(/\/operate\.vexa$/), page.click('button[type=submit]')]);
    assert.equal(page.url(), `${origin}/operate.vexa`);
    assert.ok(redirects.length > 0 && redirects.every((location) => location.startsWith(`${origin}/`)), String(redirects));
    const [cookie] = (await context.cookies()).filter((c) => c.name === 'VEXASESSID');
    assert.equal(cookie.secure, true);
    assert.equal(cookie.domain, '127.0.0.1');

    // The workspace through the proxy: a lookup, then a lending recorded in the database.
    await page.fill('#bookid', '0000000101');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#bookname').value === '李四');
    await page.fill('#borrowerid', '0000000102');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#borrowername').value === '王五');
    await page.fill('#borrowreason', '补充训练');
    await page.click('#btn_borrow');
    await Promise.all([
      page.waitForResponse((response) => response.url() === `${origin}/operateborrow.vexa`),
      page.click('.sweet-alert button.confirm'),
    ]);
    await page.waitForFunction(() => document.querySelector('.sweet-alert h2')?.textContent === '操作提示');
    assert.equal(await page.innerText('.sweet-alert p'), '成功添加一条借出记录\n记录簿：0000000101 李四\n借出人：0000000102 王五');
    assert.equal(server.sql("SELECT Operation, BorrowReason FROM OperationLog WHERE CIDBook = '0000000101'"), '借出|补充训练\n');
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
  }
});
