import { useCallback, useEffect, useRef, useState, type MouseEvent } from 'react';
import { isNativeShell } from '../platform/bridge';
import { openUrl } from '../platform/opener';
import { AppWindow } from '../platform/window';
import type { AccountClient } from './account-client';
import { platformName, resendSignupMail, sendSupportMessage, signInWithPassword, signupReady } from './auth-actions';
import { CHECK_SPACING_MS, RESEND_COOL_DOWN_S, inboxLinkFor, startConfirmationPoller } from './confirmation';

interface Props {
  account: AccountClient;
  email: string;
  userId: string;
  token: string;
  /** The password of the sign-up; empty when the user came back from elsewhere. */
  password: string;
  onSignedIn(): void;
  onBackToSignIn(): void;
  onUseDifferentEmail(): void;
}

const ISSUES = ['Email not arriving', 'Confirmation link not working', 'Can’t sign in', 'Something else'];
const MESSAGE_MAX = 3_000;

const WORKSPACE_ITEMS = [
  ['01', 'Quick Chats', 'Ask a question and pick it up later.'],
  ['02', 'DuveZoviz', 'Keep multiple conversations organized.'],
  ['03', 'Choose your model', 'Switch models and providers using your own keys.'],
  ['04', 'See your usage', 'Keep token usage and estimated costs in view.'],
];

/** Under the shell the main window comes forward once the user is signed in. */
async function bringMainWindowForward(): Promise<void> {
  if (!isNativeShell()) return;
  const main = new AppWindow('main');
  for (const step of [main.show, main.unminimize, main.setFocus]) await step().catch(() => undefined);
}

/** Under the shell a web-mail inbox opens in the system browser. */
function openInbox(e: MouseEvent<HTMLAnchorElement>): void {
  if (!isNativeShell()) return;
  e.preventDefault();
  void openUrl(e.currentTarget.href).catch(() => undefined);
}

function useCheck({ account, email, password, onSignedIn }: Pick<Props, 'account' | 'email' | 'password' | 'onSignedIn'>) {
  const [checking, setChecking] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const running = useRef(false);
  const lastStart = useRef(-Infinity);

  /** Runs the check unless one runs or one started under 5 s ago; answers whether it ran. */
  const check = useCallback((): boolean => {
    if (running.current || Date.now() - lastStart.current < CHECK_SPACING_MS) return false;
    running.current = true;
    lastStart.current = Date.now();
    setChecking(true);
    setStatus('Checking your confirmation…');
    void (async () => {
      try {
        if (!password) {
          setStatus('Please continue to sign in to finish.');
          return;
        }
        const r = await signInWithPassword(account, email, password);
        if (r.error?.code === 'email_not_confirmed') setStatus('Your email isn’t confirmed yet. Open the latest confirmation link, then try again.');
        else if (r.error) setStatus('We couldn’t sign you in yet. Try again shortly, or continue to sign in.');
        else if (r.session) {
          setStatus('Email confirmed. Signing you in…');
          void bringMainWindowForward();
          onSignedIn();
        } else setStatus('Please continue to sign in to finish.');
      } catch {
        setStatus('We couldn’t connect. Try again, or continue to sign in.');
      } finally {
        running.current = false;
        setChecking(false);
      }
    })();
    return true;
  }, [account, email, password, onSignedIn]);

  return { check, checking, status };
}

function ResendButton({ account, email }: { account: AccountClient; email: string }) {
  const [state, setState] = useState<'idle' | 'sending'>('idle');
  const [left, setLeft] = useState(0);
  const [status, setStatus] = useState<string | null>(null);

  useEffect(() => {
    if (left <= 0) return;
    const timer = setTimeout(() => setLeft((n) => n - 1), 1_000);
    return () => clearTimeout(timer);
  }, [left]);

  async function resend() {
    setState('sending');
    const ok = await resendSignupMail(account, email).catch(() => false);
    setState('idle');
    if (ok) {
      setStatus('Confirmation requested. Check your inbox for the latest email.');
      setLeft(RESEND_COOL_DOWN_S);
    } else setStatus('We couldn’t resend the email. Please wait a moment and try again, or contact support.');
  }

  const label = state === 'sending' ? 'Sending…' : left > 0 ? `Resend in ${left}s` : 'Resend email';
  return (
    <>
      <button type="button" className="lq-confirm-secondary" disabled={state === 'sending' || left > 0} onClick={() => void resend()}>
        {label}
      </button>
      {status && <p className="lq-confirm-status">{status}</p>}
    </>
  );
}

function SupportForm({ account, email }: { account: AccountClient; email: string }) {
  const [issue, setIssue] = useState(ISSUES[0]);
  const [message, setMessage] = useState('');
  const [sending, setSending] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const where = platformName() === 'Desktop' ? 'desktop' : 'browser';

  async function send() {
    setSending(true);
    const sent = await sendSupportMessage(account, email, issue, message.trim());
    setSending(false);
    if (sent) {
      setStatus('Sent to Lumaro support. We’ll reply to your email address.');
      setMessage('');
    } else {
      const contact = account.config.supportEmail ? `, or contact ${account.config.supportEmail}` : '';
      setStatus(`Your message wasn’t sent. Please try again shortly${contact}.`);
    }
  }

  return (
    <form
      className="lq-confirm-support"
      onSubmit={(e) => {
        e.preventDefault();
        void send();
      }}
    >
      <label>
        What’s happening?
        <select value={issue} onChange={(e) => setIssue(e.target.value)}>
          {ISSUES.map((i) => (
            <option key={i}>{i}</option>
          ))}
        </select>
      </label>
      <label>
        Your message
        <textarea
          required
          rows={4}
          maxLength={MESSAGE_MAX}
          placeholder="Tell us what happened…"
          value={message}
          onChange={(e) => setMessage(e.target.value)}
        />
      </label>
      <details>
        <summary>What’s included in the report?</summary>
        <p>Your email, issue, message, {where} platform and send time. No passwords, API keys or chat content are collected automatically.</p>
      </details>
      <button type="submit" disabled={sending || !message.trim()}>
        {sending ? 'Sending…' : 'Send to support'}
      </button>
      {status && <p className="lq-confirm-status">{status}</p>}
    </form>
  );
}

export function EmailConfirmationWait({ account, email, userId, token, password, onSignedIn, onBackToSignIn, onUseDifferentEmail }: Props) {
  const { check, checking, status } = useCheck({ account, email, password, onSignedIn });
  const heading = useRef<HTMLHeadingElement>(null);
  const inbox = inboxLinkFor(email);

  useEffect(() => heading.current?.focus(), []);

  useEffect(() => startConfirmationPoller({ poll: () => signupReady(account.client, userId, token), ready: check }), [account, userId, token, check]);

  useEffect(() => {
    const onVisible = () => document.visibilityState === 'visible' && check();
    window.addEventListener('focus', check);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      window.removeEventListener('focus', check);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [check]);

  return (
    <div className="lq-confirm">
      <div className="lq-confirm-inner">
        <header className="lq-confirm-header">
          <span className="lq-confirm-brand">
            LUMARO <b>QUARN</b>
          </span>
          <button type="button" className="lq-confirm-link" onClick={onBackToSignIn}>
            Back to sign in
          </button>
        </header>
        <section className="lq-confirm-intro">
          <p className="lq-confirm-kicker">ONE LAST STEP</p>
          <h1 ref={heading} tabIndex={-1}>
            Check your email.
          </h1>
          <p>Your workspace is almost ready.</p>
        </section>
        <div className="lq-confirm-panels">
          <section className="lq-confirm-panel lq-confirm-workspace">
            <p className="lq-confirm-kicker">YOUR WORKSPACE</p>
            <h2>Your models. More possibilities.</h2>
            <ol>
              {WORKSPACE_ITEMS.map(([n, title, text]) => (
                <li key={n}>
                  <span className="lq-confirm-num">{n}</span>
                  <b>{title}</b>
                  <span>{text}</span>
                </li>
              ))}
            </ol>
          </section>
          <section className="lq-confirm-panel lq-confirm-main">
            <p className="lq-confirm-kicker">CONFIRM YOUR ADDRESS</p>
            <h2>You’re one click away.</h2>
            <p>We sent your confirmation instructions to:</p>
            <p className="lq-confirm-address">
              <b>{email}</b>
            </p>
            <p>
              {account.config.supportEmail ? (
                <>
                  Open the email from <b>{account.config.supportEmail}</b> and click the confirmation link.
                </>
              ) : (
                'Open the confirmation email and click its link.'
              )}
            </p>
            <div className="lq-confirm-actions">
              {inbox && (
                <a className="lq-confirm-secondary" href={inbox} target="_blank" rel="noopener noreferrer" onClick={openInbox}>
                  Open inbox ↗
                </a>
              )}
              <ResendButton account={account} email={email} />
            </div>
            <p>Can’t find it? Check Spam or Junk, and make sure the address above is correct.</p>
            <button type="button" className="lq-confirm-link" onClick={onUseDifferentEmail}>
              Use a different email
            </button>
            <p className="lq-confirm-kicker">AFTER CONFIRMING</p>
            <p>Keep this window open. Your confirmation will be checked automatically.</p>
            <button type="button" className="lq-confirm-primary" disabled={checking} onClick={() => check()}>
              {checking ? 'Checking…' : 'I’ve verified my email →'}
            </button>
            {status && <p className="lq-confirm-status">{status}</p>}
            <button type="button" className="lq-confirm-link" onClick={onBackToSignIn}>
              Continue to sign in instead
            </button>
          </section>
          <section className="lq-confirm-panel lq-confirm-help">
            <p className="lq-confirm-kicker">NEED A HAND?</p>
            <h2>Talk to support.</h2>
            <p>Stuck getting in? Send us a message right here.</p>
            <SupportForm account={account} email={email} />
          </section>
        </div>
      </div>
    </div>
  );
}
