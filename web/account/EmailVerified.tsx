import { useEffect, useState } from 'react';
import { accountClient } from './account-client';
import './account.css';

const DEEP_LINK = 'lumaroquarn://email-verified';

type State = 'checking' | 'verified' | 'failed';

const TITLES: Record<State, string> = {
  checking: 'Checking your email…',
  verified: 'Your email is verified.',
  failed: 'We couldn’t confirm this link.',
};

/** The page a confirmation link opens in a browser. */
export default function EmailVerified() {
  const [state, setState] = useState<State>('checking');
  const [opened, setOpened] = useState(false);

  useEffect(() => {
    void (async () => {
      try {
        const { client } = await accountClient();
        const { data, error } = await client.auth.getUser();
        setState(!error && data.user?.email_confirmed_at ? 'verified' : 'failed');
      } catch {
        setState('failed');
      }
    })();
  }, []);

  return (
    <div className="lq-confirm lq-verified" data-view="email-verified">
      <div className="lq-confirm-inner">
        <header className="lq-confirm-header">
          <span className="lq-confirm-brand">
            LUMARO <b>QUARN</b>
          </span>
        </header>
        <section className="lq-confirm-panel">
          <p className="lq-confirm-kicker">YOUR ACCOUNT</p>
          <h1>{TITLES[state]}</h1>
          {state === 'checking' && <p>Please wait while we check your confirmation.</p>}
          {state === 'verified' && (
            <>
              <p>Return to the desktop app to finish signing in.</p>
              <a className="lq-confirm-primary" href={DEEP_LINK} onClick={() => setOpened(true)}>
                Return to Lumaro Quarn →
              </a>
              <p>Your browser may ask permission to open Lumaro Quarn. Choose Open.</p>
              {opened && (
                <p>
                  If nothing opened, launch Lumaro Quarn from your taskbar. Older versions need an update to support this button. If the app was
                  closed, sign in with your email and password.
                </p>
              )}
              <a className="lq-confirm-link" href="/app/">
                Continue in browser instead →
              </a>
            </>
          )}
          {state === 'failed' && (
            <>
              <p>The link may have expired or already been used. Return to the app to sign in, or request a new confirmation email.</p>
              <a className="lq-confirm-primary" href={DEEP_LINK}>
                Open Lumaro Quarn →
              </a>
              <a className="lq-confirm-link" href="/app/">
                Continue to browser sign-in
              </a>
            </>
          )}
        </section>
      </div>
    </div>
  );
}
