// One round of the kill test: the service on `home`, `clients` desks lending and returning their
// share of `books`, and SIGKILL while their requests are in flight, once some were answered.
import { deskClient, lentBooks, shareBooks, signIn, startService } from '../cli/support.mjs';

// Resolves with { answered, errors } once the service is gone and every desk has stopped.
// The kill comes after between `afterSuccesses` and twice as many successes (or `maxMillis`).
export async function killRound(home, round, { clients, books, afterSuccesses = 20, maxMillis = 20000 }) {
  const service = await startService(home);
  const session = await signIn(service.port);
  const lent = lentBooks(home);
  let killed = false;
  let successes = 0;
  const target = afterSuccesses + Math.floor(Math.random() * afterSuccesses);
  const desks = shareBooks(books, clients).map((share, c) =>
    deskClient(service.port, session, share, lent, `r${round}c${c}`, () => killed, () => successes++));
  const start = Date.now();
  while (successes < target && Date.now() - start < maxMillis) {
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  killed = true;
  await service.kill();
  const results = await Promise.all(desks);
  return { answered: results.flatMap((r) => r.answered), errors: results.flatMap((r) => r.errors) };
}
