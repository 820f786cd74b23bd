// Test support: runs the loopback fake providers as child processes and reads their request logs.

import { spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { dirname, resolve } from 'node:path';
import { setTimeout as realDelay } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { afterAll, afterEach, beforeAll } from 'vitest';
import { resetProviderHosts, setProviderHosts } from './provider-hosts';

// From a path string: under jsdom the global URL is not Node's.
const SERVER = resolve(dirname(fileURLToPath(import.meta.url)), '../../tools/fakes/providers/server.mjs');

export interface LoggedRequest {
  seq: number;
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string>;
  body: unknown;
  bodyText?: string;
}

export interface RunningFake {
  base: string;
  log(path?: string): Promise<LoggedRequest[]>;
  reset(): Promise<void>;
  configure(config: Record<string, unknown>): Promise<void>;
  stop(): Promise<void>;
}

export type FakeProviderName = 'venice' | 'openrouter' | 'routeway';

export async function startFakeProvider(provider: FakeProviderName): Promise<RunningFake> {
  const child: ChildProcess = spawn(process.execPath, [SERVER, '--provider', provider, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const base = await new Promise<string>((resolve, reject) => {
    let out = '';
    child.stdout!.setEncoding('utf8');
    child.stdout!.on('data', (d: string) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) resolve(out.slice(0, nl).replace(/^listening /, ''));
    });
    child.once('exit', (code) => reject(new Error(`fake ${provider} exited with ${code}`)));
  });
  return {
    base,
    log: async (path) => (await fetch(`${base}/__log${path ? `?path=${encodeURIComponent(path)}` : ''}`)).json(),
    reset: async () => void (await fetch(`${base}/__reset`, { method: 'POST' })),
    configure: async (config) => void (await fetch(`${base}/__config`, { method: 'POST', body: JSON.stringify(config) })),
    stop: async () => {
      child.kill('SIGTERM');
      await once(child, 'exit');
    },
  };
}

/** Waits on real time (node:timers is not faked) until a condition holds: I/O while the test fakes the timers. */
export async function until(check: () => Promise<boolean> | boolean, what = 'condition'): Promise<void> {
  for (let i = 0; i < 2000; i++) {
    if (await check()) return;
    await realDelay(5);
  }
  throw new Error(`gave up waiting for ${what}`);
}

/**
 * The fakes of a test file (or of the describe block it is called in): started
 * before its tests with the provider hosts pointed at them, reset after each
 * test, stopped at the end. The handles are filled in once the fakes run.
 */
export function useFakeProviders<P extends FakeProviderName>(...providers: P[]): Record<P, RunningFake> {
  const handles = Object.fromEntries(providers.map((p) => [p, {} as RunningFake])) as Record<P, RunningFake>;
  beforeAll(async () => {
    const running = await Promise.all(providers.map(startFakeProvider));
    providers.forEach((p, i) => Object.assign(handles[p], running[i]));
    setProviderHosts(Object.fromEntries(providers.map((p) => [p, handles[p].base])));
  });
  afterAll(async () => {
    resetProviderHosts();
    await Promise.all(providers.map((p) => handles[p].stop()));
  });
  afterEach(async () => {
    await Promise.all(providers.map((p) => handles[p].reset()));
  });
  return handles;
}
