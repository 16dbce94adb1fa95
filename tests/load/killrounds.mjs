#!/usr/bin/env node
// Kills the service with SIGKILL in the middle of 8 desks' lendings, ROUNDS times (default 20) on
// one home, restarting it each time; after every round the database must pass the integrity
// check, hold every event answered "success" with its log row, and agree with its log book by
// book. Prints one line per round and a summary; exits 1 on the first round that fails.
//   RB_BINARY=build/recordbook nice -n 19 node tests/load/killrounds.mjs
import { rmSync } from 'node:fs';
import { bookIds, checkDatabase, makeHome, sql } from '../cli/support.mjs';
import { killRound } from './killround.mjs';

const rounds = Number(process.env.ROUNDS ?? 20);
const clients = Number(process.env.CLIENTS ?? 8);
const books = bookIds(Number(process.env.BOOKS ?? 200));
const home = makeHome({ books: books.length, prefix: 'rb-kill-' });
let total = 0;
try {
  for (let round = 1; round <= rounds; round++) {
    const started = Date.now();
    const { answered, errors } = await killRound(home, round, { clients, books, afterSuccesses: 40 });
    if (errors.length) throw new Error(`round ${round}: error replies: ${errors.join(' / ')}`);
    if (!answered.length) throw new Error(`round ${round}: nothing was answered before the kill`);
    const checked = checkDatabase(home, answered);
    total += answered.length;
    const events = sql(home, 'SELECT count(*) FROM OperationLog').trim();
    console.log(`round ${round}: ${answered.length} answered "success", all found; integrity ok; ` +
      `${checked} books agree with their log; ${events} events in all; ${Date.now() - started} ms`);
  }
  console.log(`${rounds} rounds, ${clients} desks, ${books.length} books: ${total} events answered "success", none lost`);
} finally {
  rmSync(home, { recursive: true, force: true });
}
