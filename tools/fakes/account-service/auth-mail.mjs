// The auth API's mails: confirmation, password recovery, e-mail change and
// re-authentication codes. Each token is mailed once and stored as a digest;
// one mail of a kind per user per interval, as Supabase Auth limits it.

import * as store from './auth-store.mjs';
import { tooManyRequests } from './auth-errors.mjs';
import { digest, randomCode, randomToken } from './secrets.mjs';

export function createAuthMail({ db, outbox, config, authUrl }) {
  function checkInterval(sentAt) {
    if (!sentAt) return;
    const waitMs = new Date(sentAt).getTime() + config.mailInterval * 1000 - Date.now();
    if (waitMs > 0) {
      throw tooManyRequests(`For security purposes, you can only request this after ${Math.ceil(waitMs / 1000)} seconds.`);
    }
  }

  const verifyLink = (token, type, redirectTo) =>
    `${authUrl}/verify?${new URLSearchParams({ token, type, redirect_to: redirectTo })}`;

  async function sendConfirmation(user, redirectTo) {
    checkInterval(user.confirmation_sent_at);
    const token = randomToken();
    await store.updateUser(db, user.id, { confirmation_token: digest(token), confirmation_sent_at: store.NOW });
    const link = verifyLink(token, 'signup', redirectTo);
    await outbox.send({ to: user.email, kind: 'signup', subject: 'Confirm Your Signup', text: `Follow this link to confirm your user:\n${link}`, link });
  }

  async function sendRecovery(user, redirectTo) {
    checkInterval(user.recovery_sent_at);
    const token = randomToken();
    await store.updateUser(db, user.id, { recovery_token: digest(token), recovery_sent_at: store.NOW });
    const link = verifyLink(token, 'recovery', redirectTo);
    await outbox.send({ to: user.email, kind: 'recovery', subject: 'Reset Your Password', text: `Follow this link to reset the password for your user:\n${link}`, link });
  }

  // Both addresses get a link; the change applies once both were followed.
  async function sendEmailChange(user, newEmail, redirectTo) {
    checkInterval(user.email_change_sent_at);
    const current = randomToken();
    const next = randomToken();
    const updated = await store.updateUser(db, user.id, {
      email_change: newEmail, email_change_token_current: digest(current), email_change_token_new: digest(next),
      email_change_confirm_status: 0, email_change_sent_at: store.NOW,
    });
    const text = (link) => `Follow this link to confirm the update of your email from ${user.email} to ${newEmail}:\n${link}`;
    const currentLink = verifyLink(current, 'email_change', redirectTo);
    const newLink = verifyLink(next, 'email_change', redirectTo);
    await outbox.send({ to: user.email, kind: 'email_change_current', subject: 'Confirm Email Change', text: text(currentLink), link: currentLink });
    await outbox.send({ to: newEmail, kind: 'email_change_new', subject: 'Confirm Email Change', text: text(newLink), link: newLink });
    return updated;
  }

  async function sendReauthentication(user) {
    checkInterval(user.reauthentication_sent_at);
    const code = randomCode();
    await store.updateUser(db, user.id, { reauthentication_token: digest(user.email + code), reauthentication_sent_at: store.NOW });
    await outbox.send({ to: user.email, kind: 'reauthentication', subject: 'Confirm reauthentication', text: `Enter the code: ${code}`, code });
  }

  return { sendConfirmation, sendRecovery, sendEmailChange, sendReauthentication };
}
