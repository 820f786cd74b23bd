import { createClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { memoryStorage } from '../sync/testing/device';
import { startAccountService, type AccountService } from '../sync/testing/account-service';
import { createAccountStores } from './account-stores';
import { isVaultRecord, openVault } from './key-vault';
import { createVaultKeeper } from './vault-keeper';

let service: AccountService;
beforeAll(async () => {
  service = await startAccountService();
}, 120_000);
afterAll(() => service?.stop());

function device() {
  const client = createClient(service.url, service.anonKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false, storageKey: `vault-${Math.random()}` },
  });
  const stores = createAccountStores(memoryStorage(), memoryStorage(), { protect: async (v) => v, open: async (v) => v });
  const keeper = createVaultKeeper(client, stores);
  const signIn = (email: string, password: string) =>
    keeper.withPasswordSignIn(password, () => client.auth.signInWithPassword({ email, password }));
  return { client, keeper, signIn };
}

async function vaultOf(email: string, password: string) {
  const { data } = await device().client.auth.signInWithPassword({ email, password });
  const record = data.user?.user_metadata?.key_vault;
  return isVaultRecord(record) ? record : null;
}

it('a password the vault was not wrapped with never replaces it; a device holding the key rewraps it and unlocks the others', async () => {
  const email = `vault-${Date.now()}@example.test`;
  await service.createUser(email, 'old-pass');
  const holder = device();
  const { data } = await holder.signIn(email, 'old-pass');
  const userId = data.user!.id;
  const kid = (await vaultOf(email, 'old-pass'))!.kid;
  const sealed = await (await holder.keeper.sealer(userId))!.seal('sk-secret');

  // Reset elsewhere, by a device that never held the vault key.
  const resetter = device();
  await resetter.client.auth.signInWithPassword({ email, password: 'old-pass' });
  expect((await resetter.client.auth.updateUser({ password: 'new-pass' })).error).toBeNull();

  const fresh = device();
  await fresh.signIn(email, 'new-pass');
  expect((await vaultOf(email, 'new-pass'))?.kid).toBe(kid);
  expect(await fresh.keeper.status(userId)).toBe('locked');

  await holder.signIn(email, 'new-pass');
  const rewrapped = (await vaultOf(email, 'new-pass'))!;
  expect(rewrapped.kid).toBe(kid);
  await expect(openVault(rewrapped, 'new-pass')).resolves.toMatchObject({ kid });

  await fresh.signIn(email, 'new-pass');
  expect(await fresh.keeper.status(userId)).toBe('open');
  expect(await (await fresh.keeper.sealer(userId))!.open(sealed)).toBe('sk-secret');
}, 60_000);

it('two devices signing in for the first time at once end with one vault, and each reads what the other sealed', async () => {
  const email = `vault-race-${Date.now()}@example.test`;
  await service.createUser(email, 'race-pass');
  const [a, b] = [device(), device()];
  const [ra, rb] = await Promise.all([a.signIn(email, 'race-pass'), b.signIn(email, 'race-pass')]);
  const userId = ra.data.user!.id;
  expect(rb.data.user!.id).toBe(userId);

  const kid = (await vaultOf(email, 'race-pass'))!.kid;
  const [sa, sb] = [(await a.keeper.sealer(userId))!, (await b.keeper.sealer(userId))!];
  expect(sa && sb).toBeTruthy();
  const [fromA, fromB] = [await sa.seal('sk-from-a'), await sb.seal('sk-from-b')];
  expect(fromA).toContain(`:${kid}:`);
  expect(fromB).toContain(`:${kid}:`);
  expect(await sb.open(fromA)).toBe('sk-from-a');
  expect(await sa.open(fromB)).toBe('sk-from-b');
  expect(await a.keeper.status(userId)).toBe('open');
  expect(await b.keeper.status(userId)).toBe('open');
}, 60_000);

it('the account keeps the first vault claimed; a later claim gets that one back', async () => {
  const email = `vault-claim-${Date.now()}@example.test`;
  await service.createUser(email, 'claim-pass');
  const first = device();
  await first.signIn(email, 'claim-pass');
  const kept = (await vaultOf(email, 'claim-pass'))!;
  const other = { ...kept, kid: 'ffffffffffff' };
  const { data } = await first.client.functions.invoke('account-actions', { body: { action: 'claim-key-vault', vault: other } });
  expect(data).toEqual({ vault: kept });
  expect((await vaultOf(email, 'claim-pass'))!.kid).toBe(kept.kid);
  const refused = await first.client.functions.invoke('account-actions', { body: { action: 'claim-key-vault', vault: { v: 1 } } });
  expect(refused.error?.context.status).toBe(400);
}, 60_000);
