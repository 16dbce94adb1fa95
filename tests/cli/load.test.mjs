// Short runs of the load scripts of tests/load: many desks lending at once, slow heads beside a
// normal client, and a flood of silent connections at a service short of descriptors.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { bookIds, checkDatabase, deskClient, makeHome, shareBooks, signIn, startService, withFileLimit } from './support.mjs';
import { flood } from '../load/flood.mjs';
import { measureUnderSlowHeads } from '../load/slowheads.mjs';

async function withHome(options, body) {
  const home = makeHome(options);
  try {
    await body(home);
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

test('8 desks lending and returning 1,000 books get only "success" and leave every book agreeing with its log', () =>
  withHome({ books: 1000, prefix: 'rb-load-' }, async (home) => {
    const service = await startService(home);
    try {
      const session = await signIn(service.port);
      const deadline = Date.now() + 4000;
      const lent = new Set();
      const results = await Promise.all(shareBooks(bookIds(1000), 8).map((share, c) =>
        deskClient(service.port, session, share, lent, `c${c}`, () => Date.now() >= deadline)));
      assert.deepEqual(results.flatMap((r) => r.errors), []);
      const answered = results.flatMap((r) => r.answered);
      assert.ok(answered.length >= 8, `only ${answered.length} events`);
      assert.equal(checkDatabase(home, answered), 1000);
    } finally {
      await service.stop();
    }
  }));

test('a normal client is answered every time while 200 connections send their heads byte by byte', () =>
  withHome({ books: 2, prefix: 'rb-load-' }, async (home) => {
    const service = await startService(home);
    try {
      const session = await signIn(service.port);
      const r = await measureUnderSlowHeads(service.port, session, { slow: 200, intervalMillis: 1000, seconds: 4 });
      assert.equal(r.failures, 0);
      assert.ok(r.latencies.length >= 10, `only ${r.latencies.length} requests`);
      assert.ok(r.openMin >= 150, `slow connections were not held: ${r.openMin}`);
    } finally {
      await service.stop();
    }
  }));

test('a flood of silent connections beyond the descriptor limit neither spins nor ends the service', () =>
  withHome({ prefix: 'rb-load-' }, async (home) => {
    const service = await startService(home, withFileLimit(128, home));
    try {
      const r = await flood(service, { connections: 1000, holdMillis: 3000 });
      assert.ok(r.alive, 'the service ended');
      // Spinning on a failing accept takes a whole core; waiting takes next to nothing.
      const mean = r.cpuSamples.reduce((a, b) => a + b, 0) / r.cpuSamples.length;
      assert.ok(mean < 50, `the service used ${mean.toFixed(0)} % of a core while out of descriptors`);
      // Threads that pause on a failing accept make no new ones.
      assert.ok(r.maxThreads <= 32, `${r.maxThreads} threads`);
      assert.notEqual(r.recoveryMillis, null, 'no answer after the flood');
      // The stop's wake-up connection may find no descriptor; the stop must not hang on it.
      assert.equal(await service.stop(), 0);
    } finally {
      await service.stop();
    }
  }));
