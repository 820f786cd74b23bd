import type { AccountClient } from './account-client';
import { CredentialChangeForm } from './CredentialChangeForm';

interface Props {
  account: AccountClient;
  email: string;
  error: string | null;
  busy: boolean;
  onDeleteAccount(): void;
}

/** The account card of the Settings dialog. */
export function AccountCard({ account, email, error, busy, onDeleteAccount }: Props) {
  return (
    <section className="account-card">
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
