import { act, renderHook, waitFor } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import type { AccountClient } from './account-client';
import { leaveChoices, LEAVE_CHECK_FAILED, SIGN_OUT_QUESTION, useAccount, type LeaveChoice, type LeavePlan } from './useAccount';

const session = { user: { id: 'u1', email: 'a@example.test' } };
const nothingWaiting = async () => null;
const both = ['Agent Room', 'Image Crafter characters'];

function signOutWith(prepareLeaving: () => Promise<LeavePlan | null>, deviceOnly: () => Promise<string[]>) {
  const account = {
    client: { auth: { getSession: async () => ({ data: { session } }) } },
    onAuth: () => () => undefined,
    listProfiles: () => [],
    signOutAllProfiles: vi.fn(async () => ({ error: null })),
  } as unknown as AccountClient;
  const deps = {
    account,
    prepareLeaving,
    deviceOnlyDocuments: deviceOnly,
    clearAllLocalData: vi.fn(async (_o: { keepDeviceOnly: boolean }) => undefined),
    reload: vi.fn(),
    prompt: vi.fn(() => null),
  };
  return { deps, ...renderHook(() => useAccount(deps)) };
}

const keepOrDelete = (them: string) => [`Sign out, keep ${them} on this device`, `Sign out and delete ${them} for good`, 'Don’t sign out'];

it.each([
  {
    what: 'a check that fails leaves everything in place and says so, without asking',
    prepare: () => Promise.reject(new Error('offline')),
    deviceOnly: async () => [],
    asked: null,
    answer: 'keep',
    cleared: null,
  },
  {
    what: 'kinds that could not be sent are named before signing out',
    prepare: async () => ({ count: 0, location: 'nowhere', keep: async () => undefined, unsent: ['settings', 'folders'] }),
    deviceOnly: async () => [],
    asked: [`${SIGN_OUT_QUESTION}\n\nYour settings and folders haven’t reached your account yet and will be lost on this device.`, ['Sign out', 'Don’t sign out']],
    answer: 'keep',
    cleared: { keepDeviceOnly: false },
  },
  {
    what: 'documents held only here are named in the one question, and kept when the user chooses so',
    prepare: nothingWaiting,
    deviceOnly: async () => both,
    asked: [`${SIGN_OUT_QUESTION}\n\nYour Agent Room and Image Crafter characters are kept only on this device, never in your account.`, keepOrDelete('them')],
    answer: 'keep',
    cleared: { keepDeviceOnly: true },
  },
  {
    what: 'documents held only here go when the user says so',
    prepare: nothingWaiting,
    deviceOnly: async () => ['Agent Room'],
    asked: [`${SIGN_OUT_QUESTION}\n\nYour Agent Room is kept only on this device, never in your account.`, keepOrDelete('it')],
    answer: 'delete',
    cleared: { keepDeviceOnly: false },
  },
  {
    what: 'choosing not to sign out changes nothing',
    prepare: nothingWaiting,
    deviceOnly: async () => both,
    asked: [`${SIGN_OUT_QUESTION}\n\nYour Agent Room and Image Crafter characters are kept only on this device, never in your account.`, keepOrDelete('them')],
    answer: 'stay',
    cleared: undefined,
  },
  {
    what: 'documents that could not be checked are kept',
    prepare: nothingWaiting,
    deviceOnly: () => Promise.reject(new Error('unreadable')),
    asked: [SIGN_OUT_QUESTION, ['Sign out', 'Don’t sign out']],
    answer: 'keep',
    cleared: { keepDeviceOnly: true },
  },
] as const)('sign-out: $what', async ({ prepare, deviceOnly, asked, answer, cleared }) => {
  const { deps, result } = signOutWith(prepare, deviceOnly as () => Promise<string[]>);
  await waitFor(() => expect(result.current.checking).toBe(false));
  let done: Promise<void> | undefined;
  act(() => {
    done = result.current.signOut();
  });
  if (asked) {
    await waitFor(() => expect(result.current.question).not.toBeNull());
    const q = result.current.question!;
    expect([q.text, leaveChoices(q).map(([, text]) => text)]).toEqual(asked);
    act(() => q.answer(answer as LeaveChoice));
  }
  await act(() => done!);
  expect(result.current.question).toBeNull();
  if (cleared === null) {
    expect(result.current.error).toBe(`${LEAVE_CHECK_FAILED} (offline)`);
  }
  if (!cleared) {
    expect(deps.clearAllLocalData).not.toHaveBeenCalled();
    expect(deps.account.signOutAllProfiles).not.toHaveBeenCalled();
    expect(deps.reload).not.toHaveBeenCalled();
  } else {
    expect(deps.clearAllLocalData.mock.calls).toEqual([[cleared]]);
  }
});
