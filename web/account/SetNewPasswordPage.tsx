import { useState, type FormEvent } from 'react';
import type { AccountClient } from './account-client';
import { thrownText, throwIfUnreachable } from './auth-actions';
import { Brand } from './Brand';

interface Props {
  account: AccountClient;
  onDone(): void;
}

export function SetNewPasswordPage({ account, onDone }: Props) {
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (password !== confirm) {
      setError("Passwords don't match.");
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const { data, error: failure } = throwIfUnreachable(await account.client.auth.updateUser({ password }));
      if (failure) {
        setError(failure.message);
        return;
      }
      // The provider-key vault follows the new password when this device holds its key.
      if (data.user) await account.vault.rewrap(data.user, password).catch((err: Error) => console.warn('key vault', err.message));
      onDone();
    } catch (err) {
      setError(thrownText(err));
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="auth-page">
      <form className="auth-card" onSubmit={(e) => void submit(e)}>
        <Brand />
        <h1>Set a new password</h1>
        <label>
          New password
          <input type="password" autoComplete="new-password" value={password} onChange={(e) => setPassword(e.target.value)} />
        </label>
        <label>
          Confirm password
          <input type="password" autoComplete="new-password" value={confirm} onChange={(e) => setConfirm(e.target.value)} />
        </label>
        {error && (
          <p className="auth-error" role="alert">
            {error}
          </p>
        )}
        <button type="submit" className="auth-submit" disabled={busy || !password || !confirm}>
          Set new password
        </button>
      </form>
    </div>
  );
}
