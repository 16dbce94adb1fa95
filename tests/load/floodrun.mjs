#!/usr/bin/env node
// 10,000 connections, one in 50 with a request and the rest silent, at a service started with
// `ulimit -n 1024`, held for 30 s; prints the service's CPU use meanwhile, how soon it answers
// after the flood, and whether it lived.
//   RB_BINARY=build/recordbook nice -n 19 node tests/load/floodrun.mjs
import { rmSync } from 'node:fs';
import { makeHome, startService, withFileLimit } from '../cli/support.mjs';
import { flood } from './flood.mjs';

const connections = Number(process.env.CONNECTIONS ?? 10000);
const files = Number(process.env.FILES ?? 1024);
const holdMillis = Number(process.env.HOLD_MS ?? 30000);
const home = makeHome({ prefix: 'rb-flood-' });
try {
  const service = await startService(home, withFileLimit(files, home));
  const r = await flood(service, { connections, holdMillis });
  const cpu = r.cpuSamples;
  console.log(`${connections} connections at a service with ulimit -n ${files}: ${r.opened} connected, ` +
    `${r.refused} failed, ${r.answeredDuring} of ${Math.ceil(connections / 50)} requests answered during the flood; ` +
    `service CPU per second during the flood: max ${Math.max(...cpu).toFixed(1)} %, mean ` +
    `${(cpu.reduce((a, b) => a + b, 0) / cpu.length).toFixed(1)} % of one core; at most ${r.maxThreads} threads; ` +
    `first answer ${r.recoveryMillis} ms after the flood; alive: ${r.alive}`);
  if (!r.alive || r.recoveryMillis === null) process.exitCode = 1;
  await service.stop();
} finally {
  rmSync(home, { recursive: true, force: true });
}
