import { useState, type FormEvent } from 'react';
import type { AccountClient } from './account-client';
import { sendPasswordReset, signInWithPassword, signUp, thrownText } from './auth-actions';
import { Brand } from './Brand';
import { createHandoff } from './confirmation';
import { EmailConfirmationWait } from './EmailConfirmationWait';
import { isNativeShell } from '../platform/bridge';

// The shell opens only outside addresses in new windows, and these pages are
// its own documents, so there they open in place; their "Back" link returns.
const LEGAL_LINK = isNativeShell() ? {} : { target: '_blank', rel: 'noopener noreferrer' };

type Mode = 'signin' | 'signup' | 'forgot';

const LAST_EMAIL = 'lq-last-email';

const TITLES: Record<Mode, string> = { signin: 'Sign in', signup: 'Create your account', forgot: 'Reset your password' };
const SUBMITS: Record<Mode, string> = { signin: 'Sign in', signup: 'Create account', forgot: 'Send reset link' };

interface PendingSignUp {
  email: string;
  userId: string;
  token: string;
  password: string;
}

interface Props {
  account: AccountClient;
  /** A session exists; the auth event does the rest. */
  onSignedIn(): void;
  /** Shown when the page was opened to add an account. */
  onBack?(): void;
  /** An account error from before this page, such as a session that could not be resumed. */
  notice?: string | null;
}

function lastEmail(): string {
  try {
    return localStorage.getItem(LAST_EMAIL) ?? '';
  } catch {
    return '';
  }
}

export function AuthPage({ account, onSignedIn, onBack, notice }: Props) {
  const [mode, setMode] = useState<Mode>('signin');
  const [email, setEmail] = useState(lastEmail);
  const [password, setPassword] = useState('');
  const [remember, setRemember] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingSignUp | null>(null);

  const switchMode = (next: Mode) => {
    setMode(next);
    setError(null);
    setInfo(null);
  };

  async function submit(e: FormEvent) {
    e.preventDefault();
    const trimmed = email.trim();
    try {
      localStorage.setItem(LAST_EMAIL, trimmed);
    } catch {
      // remembering the address is a convenience
    }
    setBusy(true);
    setError(null);
    setInfo(null);
    try {
      if (mode === 'forgot') {
        const failure = await sendPasswordReset(account, trimmed);
        if (failure) setError(failure);
        else setInfo('Check your email for a link to reset your password.');
        return;
      }
      account.setRememberMe(remember);
      if (mode === 'signin') {
        const r = await signInWithPassword(account, trimmed, password);
        if (r.error) setError(r.error.message);
        else onSignedIn();
        return;
      }
      const handoff = await createHandoff();
      const r = await signUp(account, trimmed, password, handoff.hash);
      if (r.error) setError(r.error.message);
      else if (r.session) onSignedIn();
      else if (r.userId) {
        setPending({ email: trimmed, userId: r.userId, token: handoff.token, password });
        setPassword('');
      }
    } catch (err) {
      setError(thrownText(err));
    } finally {
      setBusy(false);
    }
  }

  if (pending) {
    const leave = (next: Mode) => {
      setPending(null);
      switchMode(next);
    };
    return (
      <EmailConfirmationWait
        account={account}
        email={pending.email}
        userId={pending.userId}
        token={pending.token}
        password={pending.password}
        onSignedIn={() => {
          leave('signin');
          onSignedIn();
        }}
        onBackToSignIn={() => leave('signin')}
        onUseDifferentEmail={() => leave('signup')}
      />
    );
  }

  const needsPassword = mode !== 'forgot';
  const disabled = busy || !email.trim() || (needsPassword && !password);
  return (
    <div className="auth-page">
      {onBack && (
        <button type="button" className="auth-back" aria-label="Back to profiles" onClick={onBack}>
          ← Back to profiles
        </button>
      )}
      {notice && (
        <p className="auth-error auth-notice" role="alert">
          {notice}
        </p>
      )}
      <form className="auth-card" onSubmit={(e) => void submit(e)}>
        <Brand />
        <p className="auth-tagline">Your models, your keys, one place to think.</p>
        <h1>{TITLES[mode]}</h1>
        {mode === 'forgot' && <p className="auth-lead">Enter your email and we'll send a link to reset your password.</p>}
        <label>
          Email
          <input type="email" autoComplete="email" placeholder="you@example.com" value={email} onChange={(e) => setEmail(e.target.value)} />
        </label>
        {needsPassword && (
          <label>
            Password
            <input
              type="password"
              autoComplete={mode === 'signup' ? 'new-password' : 'current-password'}
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </label>
        )}
        {mode === 'signin' && (
          <button type="button" className="auth-link" onClick={() => switchMode('forgot')}>
            Forgot your password?
          </button>
        )}
        {needsPassword && (
          <label className="auth-check">
            <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
            Remember me on this device
          </label>
        )}
        {error && (
          <p className="auth-error" role="alert">
            {error}
          </p>
        )}
        {info && <p className="auth-info">{info}</p>}
        <button type="submit" className="auth-submit" disabled={disabled}>
          {SUBMITS[mode]}
        </button>
        <p className="auth-switch">
          {mode === 'signin' ? (
            <>
              New here?{' '}
              <button type="button" className="auth-link" onClick={() => switchMode('signup')}>
                Create an account
              </button>
            </>
          ) : (
            <>
              {mode === 'signup' ? 'Already have an account?' : 'Remembered it?'}{' '}
              <button type="button" className="auth-link" onClick={() => switchMode('signin')}>
                Sign in instead
              </button>
            </>
          )}
        </p>
        <footer className="auth-footer">
          {account.config.supportEmail && (
            <>
              Need help? <a href={`mailto:${account.config.supportEmail}`}>{account.config.supportEmail}</a>
            </>
          )}
          <span className="auth-legal">
            <a href="/terms.html" {...LEGAL_LINK}>
              Terms
            </a>
            <a href="/privacy.html" {...LEGAL_LINK}>
              Privacy
            </a>
          </span>
        </footer>
      </form>
    </div>
  );
}
