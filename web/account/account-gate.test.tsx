import { act, render, screen } from '@testing-library/react';
import { expect, it } from 'vitest';
import type { Conversation } from '../storage/records';
import { defaultSettings } from '../storage/settings';
import type { SyncEngine } from '../sync/sync-engine';
import type { SyncHost } from '../sync/sync-host';
import type { AccountClient } from './account-client';
import { AccountGate } from './AccountGate';

const HINT = /First time on this device/;
const session = { user: { id: 'u1', email: 'a@example.test' } };

/** A session found at start on a device without a provider key: the gate waits for the first pull. */
function gate(chats: Conversation[]) {
  let read!: () => void;
  const chatsRead = new Promise<void>((resolve) => (read = resolve));
  const account = {
    client: { auth: { getSession: async () => ({ data: { session } }) } },
    onAuth: () => () => undefined,
    listProfiles: () => [],
  } as unknown as AccountClient;
  const sync = { signedIn: () => new Promise(() => undefined) } as unknown as SyncEngine;
  const shown: Conversation[] = [];
  const workspace = { settings: defaultSettings, chats: () => shown } as unknown as SyncHost;
  render(
    <AccountGate
      account={account}
      sync={sync}
      workspace={workspace}
      chatsRead={chatsRead}
      prepareLeaving={async () => null}
      deviceOnlyDocuments={async () => []}
      clearAllLocalData={async () => undefined}
      reload={() => undefined}
      prompt={() => null}
      renderMain={() => 'main'}
    />,
  );
  return async () => {
    shown.push(...chats);
    read();
    await act(() => chatsRead);
  };
}

it.each([
  { what: 'a device whose chats are read is not new to the account', chats: [{ id: 'c1' } as Conversation], hint: false },
  { what: 'a device with no chat of its own pulls for the first time', chats: [], hint: true },
])('$what', async ({ chats, hint }) => {
  const finishRead = gate(chats);
  await screen.findByText('Loading your cloud workspace…');
  expect(screen.queryByText(HINT)).toBeNull();
  await finishRead();
  expect(!!screen.queryByText(HINT)).toBe(hint);
});
