// The account calls of the sign-in and wait screens, each answering the
// outcome the screens show.

import { isAuthRetryableFetchError, type SupabaseClient } from '@supabase/supabase-js';
import { isNativeShell } from '../platform/bridge';
import type { AccountClient } from './account-client';
import { STATUS_TIMEOUT_MS } from './confirmation';

export interface AuthOutcome {
  session: boolean;
  userId?: string;
  error?: { message: string; code?: string };
}

type AuthAnswer = { data: { user: { id: string } | null; session: unknown }; error: { message: string; code?: string } | null };

export const UNABLE_TO_CONNECT = 'Unable to connect. Please try again.';

/**
 * The account library answers an unreachable service with an error value ("Failed to fetch")
 * instead of throwing it; this throws it with the text the screens show for it.
 */
export function throwIfUnreachable<T extends { error: unknown }>(answer: T): T {
  if (isAuthRetryableFetchError(answer.error)) throw new Error(UNABLE_TO_CONNECT);
  return answer;
}

/** What a screen shows for a thrown failure: a network failure reads the same everywhere. */
export const thrownText = (err: unknown): string =>
  err instanceof TypeError || isAuthRetryableFetchError(err) ? UNABLE_TO_CONNECT : (err as Error)?.message || UNABLE_TO_CONNECT;

function outcome(answer: AuthAnswer): AuthOutcome {
  const r = throwIfUnreachable(answer);
  if (r.error) return { session: false, error: { message: r.error.message, code: r.error.code } };
  return { session: !!r.data.session, userId: r.data.user?.id };
}

export async function signInWithPassword(account: AccountClient, email: string, password: string): Promise<AuthOutcome> {
  return outcome(await account.vault.withPasswordSignIn(password, () => account.client.auth.signInWithPassword({ email, password })));
}

export async function signUp(account: AccountClient, email: string, password: string, handoffHash: string): Promise<AuthOutcome> {
  return outcome(
    await account.vault.withPasswordSignIn(password, () =>
      account.client.auth.signUp({ email, password, options: { data: { signup_handoff_hash: handoffHash } } }),
    ),
  );
}

/** → null, or the service's error message. */
export async function sendPasswordReset(account: AccountClient, email: string): Promise<string | null> {
  const { error } = throwIfUnreachable(await account.client.auth.resetPasswordForEmail(email, { redirectTo: window.location.origin }));
  return error ? error.message : null;
}

export async function resendSignupMail(account: AccountClient, email: string): Promise<boolean> {
  const { error } = await account.client.auth.resend({ type: 'signup', email });
  return !error;
}

/** True once the address is confirmed; throws when the status could not be read. */
export async function signupReady(client: SupabaseClient, userId: string, token: string): Promise<boolean> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), STATUS_TIMEOUT_MS);
  try {
    const { data, error } = await client.functions.invoke('signup-status', { body: { userId, token }, signal: abort.signal });
    if (error) throw error;
    return (data as { ready?: unknown } | null)?.ready === true;
  } finally {
    clearTimeout(timer);
  }
}

export const platformName = () => (isNativeShell() ? 'Desktop' : 'Browser');

export async function sendSupportMessage(account: AccountClient, email: string, issue: string, message: string): Promise<boolean> {
  try {
    const { data, error } = await account.client.functions.invoke('signup-support', {
      body: { email, issue, message, platform: platformName() },
    });
    return !error && (data as { sent?: unknown } | null)?.sent === true;
  } catch {
    return false;
  }
}
