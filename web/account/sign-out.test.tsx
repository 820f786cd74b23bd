import { act, renderHook, waitFor } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import type { AccountClient } from './account-client';
import { LEAVE_CHECK_FAILED, SIGN_OUT_QUESTION, useAccount, type LeavePlan } from './useAccount';

const session = { user: { id: 'u1', email: 'a@example.test' } };

function signOutWith(prepareLeaving: () => Promise<LeavePlan | null>) {
  const account = {
    client: { auth: { getSession: async () => ({ data: { session } }) } },
    onAuth: () => () => undefined,
    listProfiles: () => [],
    signOutAllProfiles: vi.fn(async () => ({ error: null })),
  } as unknown as AccountClient;
  const deps = {
    account,
    prepareLeaving,
    clearAllLocalData: vi.fn(async () => undefined),
    reload: vi.fn(),
    confirm: vi.fn(() => true),
    prompt: vi.fn(() => null),
  };
  return { deps, ...renderHook(() => useAccount(deps)) };
}

it.each([
  ['a check that fails leaves everything in place and says so', () => Promise.reject(new Error('offline')), null],
  [
    'kinds that could not be sent are named before signing out',
    async () => ({ count: 0, location: 'nowhere', keep: async () => undefined, unsent: ['settings', 'folders'] }),
    `${SIGN_OUT_QUESTION}\n\nYour settings and folders haven’t reached your account yet and will be lost on this device.`,
  ],
] as const)('sign-out: %s', async (_what, prepare, question) => {
  const { deps, result } = signOutWith(prepare);
  await waitFor(() => expect(result.current.checking).toBe(false));
  await act(() => result.current.signOut());
  if (question === null) {
    expect(result.current.error).toBe(`${LEAVE_CHECK_FAILED} (offline)`);
    expect(deps.confirm).not.toHaveBeenCalled();
    expect(deps.clearAllLocalData).not.toHaveBeenCalled();
    expect(deps.reload).not.toHaveBeenCalled();
  } else {
    expect(deps.confirm).toHaveBeenCalledWith(question);
    expect(deps.clearAllLocalData).toHaveBeenCalled();
  }
});
