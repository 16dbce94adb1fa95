#!/usr/bin/env node
// 8 desks lend and return their share of 1,000 books for a minute; afterwards no reply may have
// been anything but "success", the database must pass its integrity check, and every book's
// TimeBorrow must agree with its last logged event. Prints the figures.
//   RB_BINARY=build/recordbook nice -n 19 node tests/load/lending.mjs
import { rmSync } from 'node:fs';
import { bookIds, checkDatabase, deskClient, makeHome, shareBooks, signIn, startService } from '../cli/support.mjs';

const seconds = Number(process.env.SECONDS ?? 60);
const clients = Number(process.env.CLIENTS ?? 8);
const books = bookIds(Number(process.env.BOOKS ?? 1000));
const home = makeHome({ books: books.length, prefix: 'rb-lending-' });
try {
  const service = await startService(home);
  const session = await signIn(service.port);
  const lent = new Set();
  const deadline = Date.now() + seconds * 1000;
  const started = Date.now();
  const desks = shareBooks(books, clients).map((share, c) =>
    deskClient(service.port, session, share, lent, `c${c}`, () => Date.now() >= deadline));
  const results = await Promise.all(desks);
  const elapsed = (Date.now() - started) / 1000;
  await service.stop();
  const answered = results.flatMap((r) => r.answered);
  const errors = results.flatMap((r) => r.errors);
  const checked = checkDatabase(home, answered);
  console.log(`${clients} desks, ${books.length} books, ${elapsed.toFixed(1)} s: ${answered.length} events answered ` +
    `"success" (${(answered.length / elapsed).toFixed(1)}/s), ${errors.length} other replies; ` +
    `integrity ok; ${checked} books agree with their log`);
  if (errors.length) {
    console.log(errors.slice(0, 5).join('\n'));
    process.exitCode = 1;
  }
} finally {
  rmSync(home, { recursive: true, force: true });
}
