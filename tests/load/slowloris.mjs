#!/usr/bin/env node
// 500 connections that each send their request head one byte every 5 s (each one the server closes
// at its head deadline is opened again), while a normal client asks for a page on a connection of
// its own, one after the other; prints the normal client's latencies (p50, p99, max) and whether
// every one of its requests was answered.
//   RB_BINARY=build/recordbook nice -n 19 node tests/load/slowloris.mjs
import { rmSync } from 'node:fs';
import { makeHome, percentile, signIn, sleep, startService } from '../cli/support.mjs';
import { measureUnderSlowHeads } from './slowheads.mjs';

const slow = Number(process.env.SLOW ?? 500);
const intervalMillis = Number(process.env.INTERVAL_MS ?? 5000);
const seconds = Number(process.env.SECONDS ?? 60);
const home = makeHome({ books: 10, prefix: 'rb-slowloris-' });
try {
  const service = await startService(home);
  const session = await signIn(service.port);
  const alone = await measureUnderSlowHeads(service.port, session, { slow: 0, intervalMillis, seconds: 10 });
  const result = await measureUnderSlowHeads(service.port, session, { slow, intervalMillis, seconds });
  await service.stop();
  for (const [name, r] of [['alone', alone], [`with ${slow} slow heads`, result]]) {
    console.log(`${name}: ${r.latencies.length} requests, ${r.failures} not answered; ` +
      `p50 ${percentile(r.latencies, 50).toFixed(1)} ms, p99 ${percentile(r.latencies, 99).toFixed(1)} ms, ` +
      `max ${Math.max(...r.latencies).toFixed(1)} ms; slow connections open (min/max) ${r.openMin}/${r.openMax}, ` +
      `closed by the server ${r.closedByServer}`);
  }
  if (result.failures) process.exitCode = 1;
} finally {
  rmSync(home, { recursive: true, force: true });
}
