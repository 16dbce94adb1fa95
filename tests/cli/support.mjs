// Shared by the tests of the program: the service run headless on a home, until stopped.
import { spawn } from 'node:child_process';
import path from 'node:path';

export const binary = process.env.RB_BINARY ?? path.resolve('build-test/recordbook');

// Starts `command` (by default the program, headless on `home`); resolves once it serves, with
// the port it reported, everything it printed so far and a stop that sends SIGTERM
// and resolves with the exit status.
export async function startService(home, command = [binary, '--home', home, '--headless']) {
  const child = spawn(command[0], command.slice(1), { stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  child.stdout.setEncoding('utf8');
  const port = await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = out.match(/服务器正在运行 http:\/\/([^\s:]+):(\d+)\n/);
      if (match) resolve(Number(match[2]));
    });
    child.on('exit', (code) => reject(new Error(`recordbook exited with ${code}: ${out}`)));
  });
  const exited = new Promise((resolve) => child.on('close', resolve));
  return {
    port,
    output: () => out,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const watchdog = setTimeout(() => child.kill('SIGKILL'), 20000);
      const code = await exited;
      clearTimeout(watchdog);
      return code;
    },
  };
}
