// A flood of connections at a service that has fewer descriptors than connections: `connections`
// are opened (one in `talkers` sends a normal request, the rest never send a byte) and held for
// `holdMillis` while the service's CPU use is sampled; then all are closed and a normal client
// must be answered again. The service must live throughout.
import { readFileSync } from 'node:fs';
import net from 'node:net';
import { cpuMillis, request, sleep } from '../cli/support.mjs';

const threadsOf = (pid) => Number(/\nThreads:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

// Resolves with { opened, refused, answeredDuring, cpuSamples (% of one core per second),
// maxThreads, recoveryMillis (first answer after the flood, or null), alive }.
export async function flood(service, { connections, talkers = 50, holdMillis }) {
  const sockets = [];
  let opened = 0;
  let refused = 0;
  let answeredDuring = 0;
  for (let i = 0; i < connections; i++) {
    const socket = net.connect(service.port, '127.0.0.1');
    socket.on('connect', () => {
      opened++;
      if (i % talkers === 0) socket.write('GET /css/login.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n');
    });
    socket.on('data', () => {});
    socket.on('end', () => {
      if (i % talkers === 0) answeredDuring++;
    });
    socket.on('error', () => refused++);
    sockets.push(socket);
    if (i % 200 === 199) await sleep(5);
  }
  const cpuSamples = [];
  let maxThreads = 0;
  const holdEnd = Date.now() + holdMillis;
  let before = cpuMillis(service.pid);
  let at = Date.now();
  while (Date.now() < holdEnd && service.alive()) {
    await sleep(1000);
    const now = Date.now();
    const used = cpuMillis(service.pid);
    cpuSamples.push((100 * (used - before)) / (now - at));
    maxThreads = Math.max(maxThreads, threadsOf(service.pid));
    before = used;
    at = now;
  }
  for (const socket of sockets) socket.destroy();
  const closed = Date.now();
  let recoveryMillis = null;
  while (Date.now() - closed < 30000 && service.alive()) {
    const reply = await request(service.port, '/css/login.css');
    if (reply && reply.status === 'HTTP/1.1 200 OK') {
      recoveryMillis = Date.now() - closed;
      break;
    }
    await sleep(100);
  }
  return { opened, refused, answeredDuring, cpuSamples, maxThreads, recoveryMillis, alive: service.alive() };
}
