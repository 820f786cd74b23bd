import { Brand } from './Brand';
import type { ProfileSummary } from './profiles';
import { avatarColour, avatarLetter, profileDisplayName, profileState } from './profile-display';

interface Props {
  profiles: ProfileSummary[];
  currentUserId: string | null;
  busy: boolean;
  error: string | null;
  onPick(userId: string): void;
  onForget(userId: string): void;
  onAdd(): void;
  /** Only while somebody is signed in. */
  onClose?(): void;
}

export function ProfileChooser({ profiles, currentUserId, busy, error, onPick, onForget, onAdd, onClose }: Props) {
  return (
    <div className="profile-page">
      <div className="profile-top">
        <Brand />
        {onClose && (
          <button type="button" className="profile-close" aria-label="Close profile chooser" onClick={onClose}>
            ×
          </button>
        )}
      </div>
      <div className="profile-heading">
        <span className="profile-mark" aria-hidden="true">
          L
        </span>
        <h1>Who’s using Lumaro Quarn?</h1>
        <p>Keep your personal workspace separate from testing and previews.</p>
      </div>
      <div className="profile-grid">
        {profiles.map((p) => {
          const isCurrent = p.userId === currentUserId;
          return (
            <div key={p.userId} className={isCurrent ? 'profile-card current' : 'profile-card'}>
              <button
                type="button"
                className="profile-pick"
                title={isCurrent ? 'Currently active' : `Switch to ${p.email}`}
                disabled={busy}
                onClick={() => onPick(p.userId)}
              >
                <span className="profile-avatar" style={{ background: avatarColour(p.email) }}>
                  {avatarLetter(p.email)}
                </span>
                <span className="profile-name">{profileDisplayName(p.email)}</span>
                <span className="profile-email">{p.email}</span>
                <span className="profile-state">{profileState(isCurrent, p.remembered)}</span>
              </button>
              {!isCurrent && (
                <button
                  type="button"
                  className="profile-forget"
                  title="Forget this profile on this device"
                  aria-label={`Forget ${p.email}`}
                  disabled={busy}
                  onClick={() => onForget(p.userId)}
                >
                  ×
                </button>
              )}
            </div>
          );
        })}
        <button type="button" className="profile-card profile-add" disabled={busy} onClick={onAdd}>
          <span className="profile-avatar">+</span>
          <span className="profile-name">Add account</span>
          <span className="profile-email">Sign in without removing the accounts above</span>
        </button>
      </div>
      {busy && <p className="profile-busy">Switching profile and loading cloud workspace…</p>}
      {error && (
        <p className="profile-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
