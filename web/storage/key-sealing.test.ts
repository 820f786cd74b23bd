import { describe, expect, it } from 'vitest';
import { isDeviceSealed } from '../models/key-fields';
import { createDeviceKeySealer, mapKeyValues } from './key-sealing';
import { fakeSealer } from './testing/storage-env';

describe('key sealing', () => {
  it('reuses the sealed form of an unchanged value, so saving again rewrites identical text without a call', async () => {
    const shell = fakeSealer();
    const sealer = createDeviceKeySealer(shell.invoke);
    const sealed = await sealer.seal('sk-1');
    expect(isDeviceSealed(sealed)).toBe(true);
    const calls = shell.state.calls;
    expect(await sealer.seal('sk-1')).toBe(sealed);
    expect(await createDeviceKeySealer(shell.invoke).open(sealed)).toBe('sk-1');
    expect(shell.state.calls).toBe(calls + 1);
    expect([await sealer.seal(''), await sealer.open('plain')]).toEqual(['', 'plain']);
  });

  it('keeps a value it cannot open exactly as stored, and seals it as it is', async () => {
    const shell = fakeSealer();
    const sealed = await createDeviceKeySealer(shell.invoke).seal('sk-1');
    shell.state.available = false;
    const locked = createDeviceKeySealer(shell.invoke);
    expect(await locked.open(sealed)).toBe(sealed);
    expect(await locked.seal(sealed)).toBe(sealed);
  });

  it('maps active, library and archived key values and nothing else', async () => {
    const out = await mapKeyValues(
      {
        apiKey: 'a',
        routewayApiKey: '',
        savedProviderKeys: [{ id: 'k', provider: 'apiKey' as const, name: 'n', key: 'b', archived: [{ id: 'x', key: 'c', savedAt: 1 }] }],
        temperature: 1,
      },
      async (v) => `<${v}>`,
    );
    expect(out).toEqual({
      apiKey: '<a>',
      routewayApiKey: '<>',
      savedProviderKeys: [{ id: 'k', provider: 'apiKey', name: 'n', key: '<b>', archived: [{ id: 'x', key: '<c>', savedAt: 1 }] }],
      temperature: 1,
    });
  });
});
