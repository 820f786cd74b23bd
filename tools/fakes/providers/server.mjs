#!/usr/bin/env node
// Fake Venice, OpenRouter or Routeway on loopback:
//   node tools/fakes/providers/server.mjs --provider venice|openrouter|routeway --port N
// Prints "listening <base-url>" first; see README.md for scenarios and the log.

import { parseArgs } from 'node:util';
import { createFakeProvider } from './app.mjs';

const { values } = parseArgs({
  options: { provider: { type: 'string' }, port: { type: 'string', default: '0' }, delay: { type: 'string' } },
});

let server;
try {
  server = createFakeProvider(values.provider ?? '', { delayMs: values.delay !== undefined ? Number(values.delay) : undefined });
} catch (e) {
  process.stderr.write(`${e.message}\n`);
  process.exit(2);
}
server.listen(Number(values.port), '127.0.0.1', () => {
  const { port } = server.address();
  process.stdout.write(`listening http://127.0.0.1:${port}\n`);
});
const stop = () => server.close(() => process.exit(0));
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
