import { describe, expect, it } from 'vitest';
import { createVault, isVaultRecord, openText, openVault, rewrapVault, sealText } from './key-vault';
import { sealForUpload, openDownloaded, type LockedKeys } from '../sync/settings-seal';

describe('the provider-key vault', () => {
  it('opens only with its password, survives a rewrap, and tells a stale key apart', async () => {
    const { record, key } = await createVault('first password');
    await expect(openVault(record, 'wrong')).rejects.toThrow();
    const rewrapped = await rewrapVault(key, 'second password');
    const reopened = await openVault(rewrapped, 'second password');
    expect(reopened).toEqual(key);

    const sealed = await sealText(key, 'sk-secret');
    expect(sealed).not.toContain('sk-secret');
    expect(await openText(reopened, sealed)).toBe('sk-secret');
    const other = (await createVault('first password')).key;
    expect(await openText(other, sealed)).toBeNull();
  }, 60_000); // four password derivations, slow on a loaded machine

  it('takes no record whose iteration count would stall a sign-in', async () => {
    const { record } = await createVault('pw');
    expect(isVaultRecord(record)).toBe(true);
    for (const iter of [0, 1.5, 1_000_001, 2 ** 31 - 1]) expect(isVaultRecord({ ...record, iter }), String(iter)).toBe(false);
  }, 60_000);

  it('never uploads a key value in the clear; without the vault key only the values kept aside travel', async () => {
    const { key } = await createVault('pw');
    const sealer = { seal: (v: string) => sealText(key, v), open: (v: string) => openText(key, v) };
    const record = { apiKey: 'sk-plain', openrouterApiKey: '', savedProviderKeys: [{ id: 'k', provider: 'apiKey' as const, name: 'n', key: 'sk-plain' }] };

    const sealed = await sealForUpload(record, sealer, { active: {}, library: [] });
    expect(JSON.stringify(sealed)).not.toContain('sk-plain');
    const { record: opened, locked } = await openDownloaded(sealed, sealer);
    expect(opened).toMatchObject({ apiKey: 'sk-plain', savedProviderKeys: [{ key: 'sk-plain' }] });
    expect(locked).toEqual({ active: {}, library: [] });

    // A device without the vault key: the sealed values stay aside and go back up unchanged.
    const away = await openDownloaded(sealed, null);
    expect(away.record).toMatchObject({ apiKey: '', savedProviderKeys: [] });
    const kept: LockedKeys = away.locked;
    const fromLockedDevice = await sealForUpload({ ...away.record, apiKey: 'sk-typed-here' }, null, kept);
    expect(JSON.stringify(fromLockedDevice)).not.toContain('sk-typed-here');
    expect(fromLockedDevice.apiKey).toBe(sealed.apiKey);
    expect(fromLockedDevice.savedProviderKeys).toEqual(sealed.savedProviderKeys);

    // A value protected by another machine's keyring is no key to upload.
    const foreign = await sealForUpload(
      { apiKey: 'lq-sealed:v1:elsewhere', savedProviderKeys: [{ id: 'f', provider: 'apiKey' as const, name: 'n', key: 'lq-sealed:v1:elsewhere' }] },
      sealer,
      { active: {}, library: [] },
    );
    expect(foreign).toMatchObject({ apiKey: '', savedProviderKeys: [] });
  }, 60_000);
});
