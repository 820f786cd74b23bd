import { describe, expect, it } from 'vitest';
import { createAccountStores, type SecretBox } from './account-stores';
import { inboxLinkFor } from './confirmation';
import { avatarHue, avatarLetter, profileDisplayName } from './profile-display';
import { isDeadSessionError, parseProfiles, soleRememberedProfileId, uniteProfiles } from './profiles';
import { memoryStorage } from '../sync/testing/device';

describe('profiles', () => {
  it('reads only usable entries, marks their list, and unites both lists with the persistent one winning', () => {
    const stored = JSON.stringify([
      { userId: 'a', email: 'a@x', accessToken: 't', refreshToken: 'r' },
      { userId: 'b', email: 'b@x' },
      { email: 'c@x', refreshToken: 'r' },
      'junk',
    ]);
    const persistent = parseProfiles(stored, true);
    expect(persistent).toEqual([{ userId: 'a', email: 'a@x', remembered: true, accessToken: 't', refreshToken: 'r' }]);
    expect(parseProfiles('{not json', true)).toEqual([]);
    const session = parseProfiles(JSON.stringify([{ userId: 'a', refreshToken: 's' }, { userId: 'd', refreshToken: 's' }]), false);
    expect(uniteProfiles(persistent, session).map((p) => [p.userId, p.remembered])).toEqual([
      ['a', true],
      ['d', false],
    ]);
    expect(soleRememberedProfileId(uniteProfiles(persistent, session))).toBe('a');
    expect(soleRememberedProfileId(session)).toBeNull();
  });

  it.each([
    ['Invalid Refresh Token: Already Used', true],
    ['invalid_grant', true],
    ['User from sub claim in JWT does not exist', true],
    ['Refresh Token Not Found', true],
    ['Failed to fetch', false],
    ['Auth session missing!', false],
  ])('"%s" is a dead session: %s', (text, dead) => {
    expect(isDeadSessionError(text)).toBe(dead);
  });

  it.each([
    ['jane.doe@example.com', 'Jane Doe', 'J'],
    ['mary_ann--smith@x', 'Mary Ann Smith', 'M'],
    ['@x', 'Account', '@'],
    ['', 'Account', '?'],
  ])('%s is shown as %s', (email, name, letter) => {
    expect(profileDisplayName(email)).toBe(name);
    expect(avatarLetter(email)).toBe(letter);
  });

  it('colours the avatar from a 32-bit string hash', () => {
    expect(avatarHue('a')).toBe(97);
    expect(avatarHue('ab')).toBe(225);
    // Long addresses wrap around 32 bits instead of growing.
    const long = 'someone.with.a.very.long.address@example.com';
    let h = 0;
    for (const ch of long) h = (h * 31 + ch.charCodeAt(0)) | 0;
    expect(avatarHue(long)).toBe(Math.abs(h) % 360);
  });
});

describe('the wait screen', () => {
  it.each([
    ['someone@hotmail.com', true],
    ['Someone@GMAIL.com', true],
    ['me@yahoo.com', true],
    ['me@acme-corp.example', false],
  ])('%s has an inbox button: %s', (email, shown) => {
    expect(inboxLinkFor(email) !== null).toBe(shown);
  });
});

describe('account stores', () => {
  // Stands in for the shell's protect pair: a marked, reversed text.
  const box: SecretBox = {
    protect: async (v) => `lq-sealed:v1:${[...v].reverse().join('')}`,
    open: async (v) => (v.startsWith('lq-sealed:v1:') ? [...v.slice(13)].reverse().join('') : v),
  };

  it('keeps the session where remember-me says, protected, and a removal clears both stores', async () => {
    const persistent = memoryStorage();
    const session = memoryStorage();
    const stores = createAccountStores(persistent, session, box);
    expect(stores.rememberMe()).toBe(true);
    await stores.sessionStorage.setItem('sb', 'token-json');
    expect(persistent.getItem('sb')).toBe('lq-sealed:v1:nosj-nekot');
    expect(await stores.sessionStorage.getItem('sb')).toBe('token-json');

    stores.setRememberMe(false);
    await stores.sessionStorage.setItem('sb', 'other');
    expect(persistent.getItem('sb')).toBeNull();
    expect(await stores.sessionStorage.getItem('sb')).toBe('other');
    await stores.sessionStorage.removeItem('sb');
    expect([persistent.getItem('sb'), session.getItem('sb')]).toEqual([null, null]);
  });

  it('stores profile tokens protected in the list of the profile’s kind and opens them on demand', async () => {
    const persistent = memoryStorage();
    const session = memoryStorage();
    const stores = createAccountStores(persistent, session, box);
    await stores.saveProfile({ userId: 'u', email: 'u@x', remembered: false, accessToken: 'acc', refreshToken: 'ref' });
    expect(JSON.parse(persistent.getItem('lq-profiles') ?? '[]')).toEqual([]);
    await stores.saveProfile({ userId: 'u', email: 'u@x', remembered: true, accessToken: 'acc2', refreshToken: 'ref2' });
    expect(JSON.parse(session.getItem('lq-session-profiles')!)).toEqual([]);
    expect(persistent.getItem('lq-profiles')).not.toContain('ref2');
    const [profile] = stores.profiles();
    expect(profile.remembered).toBe(true);
    expect(await stores.openTokens(profile)).toEqual({ accessToken: 'acc2', refreshToken: 'ref2' });
  });
});
