import { useEffect, useState } from 'react';
import type { AccountClient } from './account-client';
import { CredentialChangeForm } from './CredentialChangeForm';
import { VAULT_LOCKED_TEXT } from './vault-keeper';

interface Props {
  account: AccountClient;
  email: string;
  error: string | null;
  busy: boolean;
  onDeleteAccount(): void;
}

/** The account card of the Settings dialog. */
export function AccountCard({ account, email, error, busy, onDeleteAccount }: Props) {
  const [keysLocked, setKeysLocked] = useState(false);
  useEffect(() => {
    const userId = account.currentUserId();
    if (!userId) return;
    let live = true;
    void account.vault.status(userId).then((status) => live && setKeysLocked(status === 'locked'));
    return () => {
      live = false;
    };
  }, [account]);
  return (
    <section className="account-card">
      {keysLocked && (
        <p className="account-keys-locked" role="status">
          {VAULT_LOCKED_TEXT}
        </p>
      )}
      <CredentialChangeForm account={account} email={email} />
      {error && (
        <p className="auth-error" role="alert">
          {error}
        </p>
      )}
      <div className="account-danger">
        <div>
          <b>Delete account</b>
          <p>Deletes your account and every chat synced to it — on every device. This cannot be undone.</p>
        </div>
        <button type="button" className="danger" disabled={busy} onClick={onDeleteAccount}>
          Delete account…
        </button>
      </div>
    </section>
  );
}
