// The account state of the main window: the session, the remembered
// profiles, and the account operations with their confirmations.

import type { Session } from '@supabase/supabase-js';
import { useCallback, useEffect, useState } from 'react';
import type { AccountClient } from './account-client';
import { soleRememberedProfileId, type ProfileSummary } from './profiles';
import type { LeavePlan } from '../sync/leaving';

export type { LeavePlan };

export interface AccountDeps {
  account: AccountClient;
  /** Pushes what it can; answers the plan for what is still waiting, or null. */
  prepareLeaving(): Promise<LeavePlan | null>;
  /** Names of what this device holds that the account never receives (empty when nothing). */
  deviceOnlyDocuments(): Promise<string[]>;
  clearAllLocalData(options: { keepDeviceOnly: boolean }): Promise<void>;
  reload(): void;
  prompt(text: string): string | null;
}

/** What the user answers the in-window question before leaving: keep what only this device holds, delete it, or stay. */
export type LeaveChoice = 'keep' | 'delete' | 'stay';

/** The question before signing out or deleting the account, answered in the window. */
export interface LeaveQuestion {
  text: string;
  /** What exists only on this device; with none the question offers going on or staying. */
  deviceOnly: readonly string[];
  /** The operation asked about: "Sign out" or "Delete account". */
  action: string;
  answer(choice: LeaveChoice): void;
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export const SIGN_OUT_QUESTION = 'Do you want to sign out of all accounts?';

const listed = (words: readonly string[]) => (words.length < 2 ? words.join('') : `${words.slice(0, -1).join(', ')} and ${words[words.length - 1]}`);

export const LEAVE_CHECK_FAILED = 'Couldn’t check what hasn’t reached your account yet, so you were not signed out.';

export function leaveNotice(plan: LeavePlan): string {
  const they = plan.count === 1 ? 'It' : 'They';
  const parts: string[] = [];
  if (plan.count > 0) {
    parts.push(`${plural(plan.count, 'chat')} ${plan.count === 1 ? 'hasn’t' : 'haven’t'} reached your account yet. ${they} will be kept in ${plan.location}.`);
  }
  if (plan.unsent?.length) parts.push(`Your ${listed(plan.unsent)} haven’t reached your account yet and will be lost on this device.`);
  return parts.join(' ');
}

/** Named in the question before a device is cleared. */
export function deviceOnlyNotice(names: readonly string[]): string {
  return `Your ${listed(names)} ${names.length === 1 ? 'is' : 'are'} kept only on this device, never in your account.`;
}

/** The choices of the question, in order: [choice, button text]. */
export function leaveChoices(q: Pick<LeaveQuestion, 'deviceOnly' | 'action'>): [LeaveChoice, string][] {
  const stay: [LeaveChoice, string] = ['stay', q.action === 'Sign out' ? 'Don’t sign out' : 'Don’t delete the account'];
  if (!q.deviceOnly.length) return [['keep', q.action], stay];
  const them = q.deviceOnly.length === 1 ? 'it' : 'them';
  return [['keep', `${q.action}, keep ${them} on this device`], ['delete', `${q.action} and delete ${them} for good`], stay];
}

export function useAccount(deps: AccountDeps) {
  const { account } = deps;
  const [session, setSession] = useState<Session | null>(null);
  const [checking, setChecking] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [question, setQuestion] = useState<LeaveQuestion | null>(null);
  const [profiles, setProfiles] = useState<ProfileSummary[]>(() => account.listProfiles());
  const refreshProfiles = useCallback(() => setProfiles(account.listProfiles()), [account]);

  useEffect(() => {
    let live = true;
    const stop = account.onAuth((_event, s) => {
      setSession(s);
      refreshProfiles();
    });
    void (async () => {
      let { data } = await account.client.auth.getSession();
      if (!data.session) {
        const sole = soleRememberedProfileId(account.listProfiles());
        if (sole) {
          const failure = await account.switchProfile(sole);
          if (failure) setError(`Couldn't resume your session — ${failure}`);
          ({ data } = await account.client.auth.getSession());
        }
      }
      if (!live) return;
      setSession(data.session);
      refreshProfiles();
      setChecking(false);
    })();
    return () => {
      live = false;
      stop();
    };
  }, [account, refreshProfiles]);

  async function run<T>(job: () => Promise<T>): Promise<T> {
    setBusy(true);
    try {
      return await job();
    } finally {
      setBusy(false);
    }
  }

  /** Keeps what has not reached the account, after the user agreed; false when it could not. */
  async function keepUnsynced(plan: LeavePlan | null): Promise<boolean> {
    if (!plan) return true;
    try {
      await plan.keep();
      return true;
    } catch (e) {
      setError(`Couldn’t keep the chats that haven’t reached your account, so nothing was changed. (${(e as Error).message})`);
      return false;
    }
  }

  const heldOnlyHere = () => deps.deviceOnlyDocuments().catch((): null => null);
  const ask = (text: string, deviceOnly: readonly string[], action: string) =>
    new Promise<LeaveChoice>((resolve) =>
      setQuestion({
        text,
        deviceOnly,
        action,
        answer(choice) {
          setQuestion(null);
          resolve(choice);
        },
      }),
    );
  /** The only copy goes only when the user chose so; what could not be checked is kept. */
  const keepsDeviceOnly = (names: string[] | null, choice: LeaveChoice) => names === null || (names.length > 0 && choice === 'keep');

  const signOut = () =>
    run(async () => {
      let plan: LeavePlan | null;
      try {
        plan = await deps.prepareLeaving();
      } catch (e) {
        // Not knowing is not "nothing waiting": the local data stays.
        setError(`${LEAVE_CHECK_FAILED} (${(e as Error).message})`);
        return;
      }
      const deviceOnly = await heldOnlyHere();
      const notices = [plan && leaveNotice(plan), deviceOnly?.length && deviceOnlyNotice(deviceOnly)].filter(Boolean);
      const choice = await ask([SIGN_OUT_QUESTION, ...notices].join('\n\n'), deviceOnly ?? [], 'Sign out');
      if (choice === 'stay') return;
      const keepDeviceOnly = keepsDeviceOnly(deviceOnly, choice);
      if (!(await keepUnsynced(plan))) return;
      const { error: failure } = await account.signOutAllProfiles();
      if (failure) {
        setError(failure.message);
        return;
      }
      setProfiles([]);
      await deps.clearAllLocalData({ keepDeviceOnly });
      deps.reload();
    });

  const switchAccount = (userId: string) =>
    run(async () => {
      setError(null);
      // What this account has not received yet goes up first; the sign-in
      // event's synchronisation keeps anything left before it replaces local data.
      await deps.prepareLeaving().catch(() => null);
      const failure = await account.switchProfile(userId);
      refreshProfiles();
      if (failure) {
        setError(failure);
        return false;
      }
      return true;
    });

  const forgetAccount = (userId: string) => {
    account.forgetProfile(userId);
    refreshProfiles();
  };

  const deleteAccount = () =>
    run(async () => {
      if (!session) return;
      const email = session.user.email ?? '';
      const answer = deps.prompt(
        `This permanently deletes your account and every chat synced to it — on every device. This cannot be undone.\n\nType your email (${email}) to confirm.`,
      );
      if (answer === null || answer.trim().toLowerCase() !== email.toLowerCase()) return;
      const deviceOnly = await heldOnlyHere();
      const choice = deviceOnly?.length ? await ask(deviceOnlyNotice(deviceOnly), deviceOnly, 'Delete account') : 'keep';
      if (choice === 'stay') return;
      const keepDeviceOnly = keepsDeviceOnly(deviceOnly, choice);
      const failure = await account.deleteAccountAtService().catch((e: Error) => e.message || 'Could not delete the account.');
      if (failure) {
        setError(failure);
        return;
      }
      account.forgetProfile(session.user.id);
      account.vault.forget(session.user.id);
      await deps.clearAllLocalData({ keepDeviceOnly });
      await account.client.auth.signOut({ scope: 'local' }).catch(() => undefined);
      deps.reload();
    });

  return { session, checking, busy, error, setError, question, profiles, refreshProfiles, signOut, switchAccount, forgetAccount, deleteAccount };
}

export type AccountState = ReturnType<typeof useAccount>;
