import { act, renderHook, waitFor } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import type { AccountClient } from './account-client';
import { deleteDeviceOnlyQuestion, LEAVE_CHECK_FAILED, SIGN_OUT_QUESTION, useAccount, type LeavePlan } from './useAccount';

const session = { user: { id: 'u1', email: 'a@example.test' } };
const nothingWaiting = async () => null;
const both = ['Agent Room', 'Image Crafter characters'];

function signOutWith(prepareLeaving: () => Promise<LeavePlan | null>, deviceOnly: () => Promise<string[]>, answers: boolean[]) {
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
    confirm: vi.fn((_text: string) => answers.shift() ?? true),
    prompt: vi.fn(() => null),
  };
  return { deps, ...renderHook(() => useAccount(deps)) };
}

it.each([
  {
    what: 'a check that fails leaves everything in place and says so',
    prepare: () => Promise.reject(new Error('offline')),
    deviceOnly: async () => [],
    answers: [],
    questions: [],
    cleared: null,
  },
  {
    what: 'kinds that could not be sent are named before signing out',
    prepare: async () => ({ count: 0, location: 'nowhere', keep: async () => undefined, unsent: ['settings', 'folders'] }),
    deviceOnly: async () => [],
    answers: [true],
    questions: [`${SIGN_OUT_QUESTION}\n\nYour settings and folders haven’t reached your account yet and will be lost on this device.`],
    cleared: { keepDeviceOnly: false },
  },
  {
    what: 'documents held only here are named, and kept unless the user chooses to delete them',
    prepare: nothingWaiting,
    deviceOnly: async () => both,
    answers: [true, false],
    questions: [
      `${SIGN_OUT_QUESTION}\n\nYour Agent Room and Image Crafter characters are kept only on this device, never in your account.`,
      deleteDeviceOnlyQuestion(both),
    ],
    cleared: { keepDeviceOnly: true },
  },
  {
    what: 'documents held only here go when the user says so',
    prepare: nothingWaiting,
    deviceOnly: async () => ['Agent Room'],
    answers: [true, true],
    questions: [
      `${SIGN_OUT_QUESTION}\n\nYour Agent Room is kept only on this device, never in your account.`,
      deleteDeviceOnlyQuestion(['Agent Room']),
    ],
    cleared: { keepDeviceOnly: false },
  },
  {
    what: 'documents that could not be checked are kept without asking',
    prepare: nothingWaiting,
    deviceOnly: () => Promise.reject(new Error('unreadable')),
    answers: [true],
    questions: [SIGN_OUT_QUESTION],
    cleared: { keepDeviceOnly: true },
  },
])('sign-out: $what', async ({ prepare, deviceOnly, answers, questions, cleared }) => {
  const { deps, result } = signOutWith(prepare, deviceOnly, [...answers]);
  await waitFor(() => expect(result.current.checking).toBe(false));
  await act(() => result.current.signOut());
  expect(deps.confirm.mock.calls.map((c) => c[0])).toEqual(questions);
  if (cleared === null) {
    expect(result.current.error).toBe(`${LEAVE_CHECK_FAILED} (offline)`);
    expect(deps.clearAllLocalData).not.toHaveBeenCalled();
    expect(deps.reload).not.toHaveBeenCalled();
  } else {
    expect(deps.clearAllLocalData.mock.calls).toEqual([[cleared]]);
  }
});
