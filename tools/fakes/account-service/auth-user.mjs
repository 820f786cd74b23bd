// The user record as Supabase Auth returns it.

import { randomUUID } from 'node:crypto';

const iso = (time) => (time ? new Date(time).toISOString() : undefined);

export function userJson(row) {
  const identityData = { email: row.email, email_verified: Boolean(row.email_confirmed_at), phone_verified: false, sub: row.id };
  const user = {
    id: row.id,
    aud: 'authenticated',
    role: 'authenticated',
    email: row.email,
    email_confirmed_at: iso(row.email_confirmed_at),
    phone: '',
    confirmation_sent_at: iso(row.confirmation_sent_at),
    confirmed_at: iso(row.email_confirmed_at),
    recovery_sent_at: iso(row.recovery_sent_at),
    new_email: row.email_change || undefined,
    email_change_sent_at: row.email_change ? iso(row.email_change_sent_at) : undefined,
    reauthentication_sent_at: iso(row.reauthentication_sent_at),
    last_sign_in_at: iso(row.last_sign_in_at),
    app_metadata: { provider: 'email', providers: ['email'] },
    user_metadata: row.raw_user_meta_data,
    identities: [{
      identity_id: row.id,
      id: row.id,
      user_id: row.id,
      identity_data: identityData,
      provider: 'email',
      last_sign_in_at: iso(row.last_sign_in_at ?? row.created_at),
      created_at: iso(row.created_at),
      updated_at: iso(row.updated_at),
      email: row.email,
    }],
    created_at: iso(row.created_at),
    updated_at: iso(row.updated_at),
    is_anonymous: false,
  };
  return JSON.parse(JSON.stringify(user));
}

// What a sign-up for an address that is already confirmed answers when
// confirmation is on: a look-alike user that reveals nothing about the account.
export function obfuscatedUserJson(email, metadata) {
  const now = new Date().toISOString();
  const id = randomUUID();
  return {
    id, aud: 'authenticated', role: 'authenticated', email, phone: '',
    confirmation_sent_at: now,
    app_metadata: { provider: 'email', providers: ['email'] },
    user_metadata: metadata,
    identities: [],
    created_at: now, updated_at: now, is_anonymous: false,
  };
}
