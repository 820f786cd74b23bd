import type { Session } from '@supabase/supabase-js';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { canStartWithoutSync, FIRST_SYNC_WAIT_MS } from '../storage/startup-load';
import type { SyncEngine } from '../sync/sync-engine';
import type { SyncHost } from '../sync/sync-host';
import type { AccountClient } from './account-client';
import { AuthPage } from './AuthPage';
import { LeaveQuestionDialog } from './LeaveQuestionDialog';
import { LoadingWorkspace } from './LoadingWorkspace';
import { ProfileChooser } from './ProfileChooser';
import { SetNewPasswordPage } from './SetNewPasswordPage';
import { useAccount, type AccountDeps, type AccountState } from './useAccount';
import './account.css';

export interface MainWindowAccount {
  session: Session;
  state: AccountState;
  openProfileChooser(): void;
}

interface Props extends Omit<AccountDeps, 'account'> {
  account: AccountClient;
  sync: SyncEngine;
  workspace: SyncHost;
  /** Settles once the stored chats are read: before that an empty list says nothing about this device. */
  chatsRead: Promise<unknown>;
  renderMain(main: MainWindowAccount): ReactNode;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Decides what the main window shows before, and whether, its chats appear. */
export function AccountGate({ account, sync, workspace, chatsRead, renderMain, ...deps }: Props) {
  const state = useAccount({ account, ...deps });
  const [recovery, setRecovery] = useState(false);
  const [addAccount, setAddAccount] = useState(false);
  const [chooser, setChooser] = useState(false);
  const [switching, setSwitching] = useState(false);
  const [waitingForKeys, setWaitingForKeys] = useState(false);
  const [firstPull, setFirstPull] = useState(false);
  // The account whose workspace this window has synchronised and shows.
  const shown = useRef<string | null>(null);
  /** Whether the pull about to run is this device's first: no chat of its own once they are read. */
  const noteFirstPull = () => {
    setFirstPull(false);
    void chatsRead.then(() => setFirstPull(workspace.chats().length === 0), () => undefined);
  };

  useEffect(
    () =>
      account.onAuth((event, session) => {
        if (event === 'PASSWORD_RECOVERY') {
          setRecovery(true);
          return;
        }
        if (event === 'SIGNED_OUT') shown.current = null;
        if (event !== 'SIGNED_IN' || !session) return;
        const userId = session.user.id;
        // The library announces an unchanged session again when the page is shown.
        if (userId === shown.current) {
          void sync.signedIn(userId);
          return;
        }
        shown.current = userId;
        noteFirstPull();
        setSwitching(true);
        void sync.signedIn(userId).finally(() => {
          setSwitching(false);
          setChooser(false);
          setAddAccount(false);
        });
      }),
    [account, sync, workspace],
  );

  // The session found at start: synchronise, and wait for it (at most 8 s) when no provider key is there yet.
  const startUser = state.checking ? null : (state.session?.user.id ?? null);
  useEffect(() => {
    if (!startUser || shown.current === startUser) return;
    shown.current = startUser;
    const run = sync.signedIn(startUser);
    if (canStartWithoutSync(workspace.settings())) return;
    noteFirstPull();
    setWaitingForKeys(true);
    void Promise.race([run, sleep(FIRST_SYNC_WAIT_MS)]).then(() => setWaitingForKeys(false));
  }, [startUser, sync, workspace]);

  if (recovery) return <SetNewPasswordPage account={account} onDone={() => setRecovery(false)} />;
  if (state.checking) return null;
  if (addAccount) return <AuthPage account={account} onSignedIn={state.refreshProfiles} onBack={() => setAddAccount(false)} />;
  if (switching || waitingForKeys) return <LoadingWorkspace firstPull={firstPull} />;

  const session = state.session;
  if (chooser || (!session && state.profiles.length > 0)) {
    const pick = async (userId: string) => {
      if (userId === session?.user.id) {
        setChooser(false);
        return;
      }
      setSwitching(true);
      if (!(await state.switchAccount(userId))) setSwitching(false);
    };
    return (
      <ProfileChooser
        profiles={state.profiles}
        currentUserId={session?.user.id ?? null}
        busy={state.busy}
        error={state.error}
        onPick={(id) => void pick(id)}
        onForget={state.forgetAccount}
        onAdd={() => setAddAccount(true)}
        onClose={session ? () => setChooser(false) : undefined}
      />
    );
  }
  if (session) {
    return (
      <>
        {renderMain({ session, state, openProfileChooser: () => setChooser(true) })}
        <LeaveQuestionDialog question={state.question} />
      </>
    );
  }
  return <AuthPage account={account} onSignedIn={state.refreshProfiles} notice={state.error} />;
}
