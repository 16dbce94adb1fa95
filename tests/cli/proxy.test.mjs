// trustproxy=1: behind a reverse proxy on this machine, X-Forwarded-Proto and -Host decide the
// redirects' scheme and host and the cookie domain, https makes the session cookie Secure, and
// X-Forwarded-For is the client in the request log. From any other peer, or without the setting,
// the headers change nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { networkInterfaces, tmpdir } from 'node:os';
import path from 'node:path';
import { startService } from './support.mjs';

async function withService(ini, body) {
  const home = mkdtempSync(path.join(tmpdir(), 'rb-proxy-'));
  mkdirSync(path.join(home, 'log'));
  writeFileSync(path.join(home, 'webserver.ini'), `[SERVER]\nport=0\nadminpassword=tovel\n${ini}`);
  let service;
  try {
    service = await startService(home);
    const log = () => readdirSync(path.join(home, 'log')).map((name) => readFileSync(path.join(home, 'log', name), 'utf8')).join('');
    await body(service.port, log);
  } finally {
    await service?.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

// One raw GET of "/" to host:port with `headers`; resolves with the answer's head.
const get = (host, port, headers) =>
  new Promise((resolve, reject) => {
    const socket = net.connect({ host, port }, () =>
      socket.write(`GET / HTTP/1.1\r\nHost: ${host}:${port}\r\n${headers}\r\n`),
    );
    let answer = '';
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => (answer += chunk));
    socket.on('end', () => resolve(answer.split('\r\n\r\n')[0]));
    socket.on('error', reject);
  });

// The log, once it ends with a line that matches `pattern`: a closed answer may come before its
// line is written.
async function logEndingWith(log, pattern) {
  for (let tries = 0; tries < 100 && !pattern.test(log()); tries += 1) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return log();
}

const forwarded =
  'X-Forwarded-Proto: https\r\nX-Forwarded-Host: desk.example.org:8443\r\nX-Forwarded-For: 203.0.113.9, 198.51.100.7\r\n';

test('a loopback proxy decides the redirect, the cookie and the logged client', () =>
  withService('trustproxy=1\n', async (port, log) => {
    const head = await get('127.0.0.1', port, forwarded);
    assert.match(head, /^HTTP\/1\.1 302 Moved Temporarily\r\n/);
    assert.match(head, /\r\nLocation: https:\/\/desk\.example\.org:8443\/login\.vexa\r\n/);
    assert.match(head, /\r\nSet-Cookie:VEXASESSID=[0-9A-F]{32}; path=\/; HttpOnly; Secure; SameSite=Lax(\r\n|$)/);
    const line = / 198\.51\.100\.7 GET:\/  302 Moved Temporarily \d+ms\r\n$/;
    assert.match(await logEndingWith(log, line), line);

    // Plain http through the proxy: its host, no Secure. Malformed values are ignored.
    const cases = [
      ['X-Forwarded-Proto: http\r\nX-Forwarded-Host: desk.example.org\r\n', 'http://desk.example.org/'],
      ['X-Forwarded-Proto: gopher\r\nX-Forwarded-Host: evil.example/path\r\nX-Forwarded-For: not-an-address\r\n', `http://127.0.0.1:${port}/`],
    ];
    for (const [headers, location] of cases) {
      const answer = await get('127.0.0.1', port, headers);
      assert.ok(answer.includes(`\r\nLocation: ${location}login.vexa\r\n`), answer);
      assert.match(answer, /\r\nSet-Cookie:VEXASESSID=[0-9A-F]{32}; path=\/; HttpOnly; SameSite=Lax(\r\n|$)/);
      assert.ok(!answer.includes('Secure'), answer);
    }
    const last = /(.*\r\n){3}$/;
    assert.match(await logEndingWith(log, last), / 127\.0\.0\.1 GET:\/  302 Moved Temporarily \d+ms\r\n$/);
  }));

test('without trustproxy the forwarded headers change nothing', () =>
  withService('', async (port, log) => {
    const head = await get('127.0.0.1', port, forwarded);
    assert.match(head, new RegExp(`\\r\\nLocation: http://127\\.0\\.0\\.1:${port}/login\\.vexa\\r\\n`));
    assert.match(head, /\r\nSet-Cookie:VEXASESSID=[0-9A-F]{32}; path=\/; HttpOnly; SameSite=Lax(\r\n|$)/);
    assert.doesNotMatch(head, /Secure/);
    const line = / 127\.0\.0\.1 GET:\/  302 Moved Temporarily/;
    assert.match(await logEndingWith(log, line), line);
  }));

// A peer that is not a loopback address is not the local proxy, whatever it says.
const outside = Object.values(networkInterfaces()).flat().find((entry) => entry.family === 'IPv4' && !entry.internal);
test('forwarded headers from a peer that is not on loopback are ignored', { skip: !outside && 'no non-loopback address' }, () =>
  withService('trustproxy=1\n', async (port, log) => {
    const head = await get(outside.address, port, forwarded);
    assert.ok(head.includes(`\r\nLocation: http://${outside.address}:${port}/login.vexa\r\n`), head);
    assert.doesNotMatch(head, /Secure/);
    const line = new RegExp(` ${outside.address.replaceAll('.', '\\.')} GET:/  302`);
    assert.match(await logEndingWith(log, line), line);
  }));
