// The local account service for tests, started as a child process with its
// test hooks, and signed-in clients of the real library.

import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { spawn } from 'node:child_process';
import { resolve } from 'node:path';
import { createInterface } from 'node:readline';

const SERVER = resolve(import.meta.dirname, '../../../tools/fakes/account-service/server.mjs');

export interface AccountService {
  url: string;
  anonKey: string;
  hook(method: string, path: string, body?: unknown): Promise<unknown>;
  pause(): Promise<unknown>;
  resume(): Promise<unknown>;
  failNext(rule: { count?: number; status?: number; path?: string; method?: string }): Promise<unknown>;
  /** Signs up and confirms an account. */
  createUser(email: string, password: string): Promise<void>;
  stop(): Promise<void>;
}

export function startAccountService(args: string[] = ['--auto-confirm']): Promise<AccountService> {
  const child = spawn(process.execPath, [SERVER, '--port', '0', '--test-hooks', ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolveStart, reject) => {
    const found: Record<string, string> = {};
    createInterface({ input: child.stdout }).on('line', (line) => {
      const [word, value] = line.split(' ');
      if (word === 'listening' || word === 'anon-key') found[word] = value;
      if (found.listening && found['anon-key'] && !found.done) {
        found.done = 'yes';
        resolveStart(handle(found.listening, found['anon-key']));
      }
    });
    child.once('exit', (code) => reject(new Error(`account service exited with ${code}`)));
  });

  function handle(url: string, anonKey: string): AccountService {
    const hook = async (method: string, path: string, body?: unknown) => {
      const res = await fetch(`${url}/__test${path}`, {
        method,
        headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      if (!res.ok) throw new Error(`test hook ${path} answered ${res.status}`);
      return res.json();
    };
    return {
      url,
      anonKey,
      hook,
      pause: () => hook('POST', '/pause'),
      resume: () => hook('POST', '/resume'),
      failNext: (rule) => hook('POST', '/fail-next', rule),
      async createUser(email, password) {
        const res = await fetch(`${url}/auth/v1/signup`, {
          method: 'POST',
          headers: { apikey: anonKey, 'Content-Type': 'application/json' },
          body: JSON.stringify({ email, password }),
        });
        if (!res.ok) throw new Error(`sign-up answered ${res.status}`);
        await hook('POST', '/confirm', { email });
      },
      stop: () =>
        new Promise<void>((done) => {
          if (child.exitCode !== null) return done();
          child.once('exit', () => done());
          child.kill('SIGTERM');
        }),
    };
  }
}

/** A client of its own (no shared session store), signed in with the password. */
export async function signedInClient(service: AccountService, email: string, password: string): Promise<{ client: SupabaseClient; userId: string }> {
  const client = createClient(service.url, service.anonKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false, storageKey: `test-${Math.random()}` },
  });
  const { data, error } = await client.auth.signInWithPassword({ email, password });
  if (error || !data.user) throw new Error(`sign-in failed: ${error?.message}`);
  return { client, userId: data.user.id };
}
