// The outbox: the service sends no real mail. Every message is kept in memory
// for the test hooks and, when a mailbox folder is set, written there as a text
// file (mode 0600) that a person running the service locally can open.

import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

export function createOutbox({ folder, from, notify }) {
  let messages = [];
  let sequence = 0;

  async function send({ to, kind, subject, text, link = null, code = null, replyTo = null }) {
    sequence += 1;
    const mail = { id: sequence, from, to, replyTo, kind, subject, text, link, code, sentAt: new Date().toISOString() };
    messages.push(mail);
    if (folder) {
      await mkdir(folder, { recursive: true, mode: 0o700 });
      const file = join(folder, `${Date.now()}-${sequence}-${kind}.txt`);
      await writeFile(file, render(mail), { mode: 0o600 });
      notify(`mail ${kind} to ${to}: ${file}`);
    }
    return mail;
  }

  const list = ({ to, kind } = {}) =>
    messages.filter((m) => (!to || m.to === to.trim().toLowerCase()) && (!kind || m.kind === kind));

  const clear = () => {
    messages = [];
  };

  return { send, list, clear };
}

function render(mail) {
  const headers = [`From: ${mail.from}`, `To: ${mail.to}`];
  if (mail.replyTo) headers.push(`Reply-To: ${mail.replyTo}`);
  headers.push(`Date: ${mail.sentAt}`, `Subject: ${mail.subject}`);
  return `${headers.join('\n')}\n\n${mail.text}\n`;
}
