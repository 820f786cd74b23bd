import { useState, type ReactNode } from 'react';

interface Props {
  email: string;
  displayName?: string;
  onSettings(): void;
  onSwitchProfile(): void;
  onSignOut(): void;
  /** Opens the usage dialog; the entry shows `usageBadge`, when the frame offers one. */
  onUsage?(): void;
  usageBadge?: ReactNode;
  /** The install entry, shown only where installing is offered. */
  install?: ReactNode;
}

export function AccountMenu({ email, displayName, onSettings, onSwitchProfile, onSignOut, onUsage, usageBadge, install }: Props) {
  const [open, setOpen] = useState(false);
  const choose = (action: () => void) => () => {
    setOpen(false);
    action();
  };
  return (
    <div className="acct">
      <button type="button" className="account-pill" title={`Signed in as ${email}`} aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className="account-avatar">{email ? email[0].toUpperCase() : '?'}</span>
        <span className="account-name">{displayName?.trim() || email}</span>
      </button>
      {open && (
        <div className="acct-menu" role="menu">
          <div className="acct-menu-heading">Account</div>
          {onUsage && (
            <button type="button" role="menuitem" onClick={choose(onUsage)}>
              Usage {usageBadge}
            </button>
          )}
          <button type="button" role="menuitem" onClick={choose(onSettings)}>
            Settings
          </button>
          {install}
          <button type="button" role="menuitem" onClick={choose(onSwitchProfile)}>
            Switch profile…
          </button>
          <hr />
          <button type="button" role="menuitem" onClick={choose(onSignOut)}>
            Sign out
          </button>
        </div>
      )}
    </div>
  );
}
