// Slow heads beside a normal client: `slow` connections each send the next byte of a request head
// every `intervalMillis` (reopened when the server closes them), while one client asks for a
// carried file and a signed-in lookup in turn, each on a new connection, for `seconds`.
import { performance } from 'node:perf_hooks';
import net from 'node:net';
import { request, sleep } from '../cli/support.mjs';

const HEAD = 'GET /login.vexa HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: slow\r\nX-Pad: ' + 'x'.repeat(4000) + '\r\n\r\n';

// Resolves with { latencies (ms), failures, openMin, openMax, closedByServer }.
export async function measureUnderSlowHeads(port, session, { slow, intervalMillis, seconds }) {
  let stopping = false;
  let closedByServer = 0;
  const sockets = new Set();
  const openOne = () => {
    if (stopping) return;
    const socket = net.connect(port, '127.0.0.1');
    let sent = 0;
    let timer;
    socket.on('connect', () => {
      const next = () => {
        if (socket.destroyed) return;
        socket.write(HEAD[sent++ % HEAD.length]);
        timer = setTimeout(next, intervalMillis);
      };
      // Spread over the interval, so the bytes do not all come at once.
      timer = setTimeout(next, Math.random() * intervalMillis);
    });
    socket.on('error', () => {});
    socket.on('close', () => {
      clearTimeout(timer);
      sockets.delete(socket);
      if (!stopping) {
        closedByServer++;
        setTimeout(openOne, 10);
      }
    });
    sockets.add(socket);
  };
  for (let i = 0; i < slow; i++) {
    openOne();
    if (i % 50 === 49) await sleep(20);
  }
  await sleep(Math.min(2000, intervalMillis));
  const latencies = [];
  let failures = 0;
  let openMin = Infinity;
  let openMax = 0;
  const deadline = Date.now() + seconds * 1000;
  for (let n = 0; Date.now() < deadline; n++) {
    openMin = Math.min(openMin, sockets.size);
    openMax = Math.max(openMax, sockets.size);
    const started = performance.now();
    const reply = n % 2 === 0
      ? await request(port, '/css/login.css')
      : await request(port, '/getnamebycid.vexa?cid=B00001', { session });
    const good = reply && reply.status === 'HTTP/1.1 200 OK' &&
      (n % 2 === 0 ? reply.body.length > 100 : reply.body.includes('"success"'));
    if (good) latencies.push(performance.now() - started);
    else failures++;
    await sleep(20);
  }
  stopping = true;
  for (const socket of sockets) socket.destroy();
  return { latencies, failures, openMin: openMin === Infinity ? 0 : openMin, openMax, closedByServer };
}
