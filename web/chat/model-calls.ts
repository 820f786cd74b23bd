// The model calls of this document, bound to its storage: charges are booked
// on the saved keys, traces go to the browser database.

import { loadSettings, recordProviderCharge, saveWireTrace } from '../storage';
import type { Settings } from '../storage/settings';
import { createModelCalls } from '../providers/dispatcher';
import type { StoredKeyReader } from './KeyUsage';
import { getLiveModels } from '../providers/live-models';
import { createWireCallBook } from '../providers/wire-call-book';

export const { streamChatCompletion, completeToolTurn, chargeUsage } = createModelCalls<Settings>({
  recordProviderCharge,
  liveModels: getLiveModels,
});

/** `appendWireCall` for a window, logging failed saves through its event log. */
export const createAppendWireCall = (logEvent: (type: string, detail: string) => void) => createWireCallBook(saveWireTrace, logEvent);

/** A saved key as stored now, so usage views show charges booked since they opened. */
export const readStoredKey: StoredKeyReader = async (field, id) =>
  (await loadSettings()).savedProviderKeys?.find((k) => k.provider === field && k.id === id);
