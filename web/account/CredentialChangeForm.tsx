import { useState, type FormEvent } from 'react';
import type { AccountClient } from './account-client';

type Open = 'email' | 'password' | null;

interface Props {
  account: AccountClient;
  email: string;
}

const FALLBACK = 'Could not update your account. Try again.';

export function CredentialChangeForm({ account, email }: Props) {
  const [open, setOpen] = useState<Open>(null);
  const [newEmail, setNewEmail] = useState('');
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [repeat, setRepeat] = useState('');
  const [code, setCode] = useState('');
  const [askCode, setAskCode] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<string | null>(null);

  const show = (which: Open) => {
    setOpen(which);
    setError(null);
    setResult(null);
  };

  async function changeEmail() {
    const wanted = newEmail.trim();
    if (wanted.toLowerCase() === email.trim().toLowerCase()) {
      setError('Enter a different email address.');
      return;
    }
    const { data, error: failure } = await account.client.auth.updateUser({ email: wanted });
    if (failure) throw failure;
    setResult(
      data.user?.email === wanted
        ? 'Email updated.'
        : 'Check your current and new inboxes for any required confirmation links. Your email stays unchanged until confirmed.',
    );
  }

  async function changePassword() {
    if (next !== repeat) {
      setError('The new passwords do not match.');
      return;
    }
    const attributes: Record<string, string> = { password: next };
    if (current) attributes.current_password = current;
    if (askCode && code.trim()) attributes.nonce = code.trim();
    const { data, error: failure } = await account.client.auth.updateUser(attributes);
    if (failure?.code === 'reauthentication_needed') {
      const sent = await account.client.auth.reauthenticate();
      if (sent.error) throw sent.error;
      setAskCode(true);
      setResult('Enter the verification code sent to your email, then save again.');
      return;
    }
    if (failure) throw failure;
    if (data.user) await account.vault.rewrap(data.user, next, current || undefined).catch((e: Error) => console.warn('key vault', e.message));
    setAskCode(false);
    setCode('');
    setCurrent('');
    setNext('');
    setRepeat('');
    setResult('Password updated.');
  }

  async function submit(e: FormEvent) {
    e.preventDefault();
    setBusy(true);
    setError(null);
    setResult(null);
    try {
      await (open === 'email' ? changeEmail() : changePassword());
    } catch (err) {
      setError((err as Error)?.message || FALLBACK);
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="credential-form">
      <div className="credential-row">
        <span>Email</span>
        <span>{email}</span>
        <button type="button" onClick={() => show('email')}>
          Change email
        </button>
      </div>
      <div className="credential-row">
        <span>Password</span>
        <button type="button" onClick={() => show('password')}>
          Change password
        </button>
      </div>
      {open && (
        <form onSubmit={(e) => void submit(e)}>
          {open === 'email' ? (
            <label>
              New email
              <input type="email" value={newEmail} onChange={(e) => setNewEmail(e.target.value)} />
            </label>
          ) : (
            <>
              <label>
                Current password
                <input type="password" autoComplete="current-password" value={current} onChange={(e) => setCurrent(e.target.value)} />
                <small>If your account uses a password.</small>
              </label>
              <label>
                New password
                <input type="password" autoComplete="new-password" value={next} onChange={(e) => setNext(e.target.value)} />
              </label>
              <label>
                Confirm new password
                <input type="password" autoComplete="new-password" value={repeat} onChange={(e) => setRepeat(e.target.value)} />
              </label>
              {askCode && (
                <label>
                  Email verification code
                  <input inputMode="numeric" autoComplete="one-time-code" value={code} onChange={(e) => setCode(e.target.value)} />
                </label>
              )}
            </>
          )}
          <div className="credential-actions">
            <button type="submit" disabled={busy}>
              {busy ? 'Saving…' : open === 'email' ? 'Update email' : 'Update password'}
            </button>
            <button type="button" onClick={() => show(null)}>
              Cancel
            </button>
          </div>
        </form>
      )}
      {error && (
        <p className="auth-error" role="alert">
          {error}
        </p>
      )}
      {result && <p className="auth-info">{result}</p>}
      <p className="credential-note">Changes apply when you press Update, independently of Save settings.</p>
    </div>
  );
}
