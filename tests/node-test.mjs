// Runs one Node test file for CTest and says how it went by its exit status: 0 when every test
// passed, 77 when none failed and some were skipped (CTest then shows the file as skipped, with
// the reasons in its output), the runner's own status otherwise.
import { spawn } from 'node:child_process';

const file = process.argv[2];
const child = spawn(process.execPath, ['--test', '--test-reporter=tap', file], {
  stdio: ['ignore', 'pipe', 'inherit'],
});
let output = '';
child.stdout.on('data', (chunk) => {
  process.stdout.write(chunk);
  output += chunk;
});
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => child.kill(signal));
child.on('close', (status, signal) => {
  if (status !== 0) process.exit(status ?? (signal ? 1 : 0));
  const skipped = /^# skipped (\d+)$/m.exec(output);
  process.exit(skipped && Number(skipped[1]) > 0 ? 77 : 0);
});
