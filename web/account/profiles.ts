// Remembered accounts: a persistent list and a per-session list of profiles,
// each with the tokens that restore its session. Pure rules; the stores are
// in `account-stores.ts`.

export interface AccountProfile {
  userId: string;
  email: string;
  /** Which list holds it: the persistent one (true) or the per-session one. */
  remembered: boolean;
  accessToken: string;
  refreshToken: string;
}

export type ProfileSummary = Pick<AccountProfile, 'userId' | 'email' | 'remembered'>;

/** A stored list; entries without a user id or refresh token are dropped, any parse failure gives []. */
export function parseProfiles(text: string | null, remembered: boolean): AccountProfile[] {
  try {
    const list: unknown = JSON.parse(text ?? '[]');
    if (!Array.isArray(list)) return [];
    return list
      .filter((p): p is Record<string, unknown> => !!p && typeof p === 'object')
      .filter((p) => typeof p.userId === 'string' && p.userId && typeof p.refreshToken === 'string' && p.refreshToken)
      .map((p) => ({
        userId: p.userId as string,
        email: typeof p.email === 'string' ? p.email : '',
        remembered,
        accessToken: typeof p.accessToken === 'string' ? p.accessToken : '',
        refreshToken: p.refreshToken as string,
      }));
  } catch {
    return [];
  }
}

/** Both lists united by user id, the persistent list winning. */
export function uniteProfiles(persistent: readonly AccountProfile[], session: readonly AccountProfile[]): AccountProfile[] {
  const ids = new Set(persistent.map((p) => p.userId));
  return [...persistent, ...session.filter((p) => !ids.has(p.userId))];
}

/** The profile in place of the entry of its user, or appended. */
export function withProfile(list: readonly AccountProfile[], profile: AccountProfile): AccountProfile[] {
  return list.some((p) => p.userId === profile.userId) ? list.map((p) => (p.userId === profile.userId ? profile : p)) : [...list, profile];
}

export function soleRememberedProfileId(profiles: readonly ProfileSummary[]): string | null {
  const remembered = profiles.filter((p) => p.remembered);
  return remembered.length === 1 ? remembered[0].userId : null;
}

const DEAD_SESSION = [
  'invalid refresh token',
  'refresh token not found',
  'refresh_token_not_found',
  'invalid_grant',
  'already used',
  'token has expired',
  'user not found',
  'user from sub claim',
];

/** The error says the session can never be restored. */
export function isDeadSessionError(text: string): boolean {
  const lower = text.toLowerCase();
  return DEAD_SESSION.some((phrase) => lower.includes(phrase));
}
