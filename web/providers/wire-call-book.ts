// The main window's `appendWireCall`: each generation's calls, kept in memory
// for the window's life, saved whole as the generation's wire record after
// every call. A failed save is logged; the reply is not affected.

import type { WireRecord, WireTrace } from './wire-trace';

export type SaveWireRecord = (generationId: string, record: WireRecord) => Promise<void>;

export function createWireCallBook(save: SaveWireRecord, logEvent: (type: string, detail: string) => void) {
  const calls = new Map<string, WireRecord['calls']>();
  return function appendWireCall(generationId: string, label: string, trace: WireTrace): Promise<void> {
    const list = calls.get(generationId) ?? [];
    list.push({ label, trace });
    calls.set(generationId, list);
    return save(generationId, { v: 1, calls: [...list] }).catch((e: unknown) => {
      logEvent('wire_save_fail', (e instanceof Error ? e.message : String(e)).slice(0, 200));
    });
  };
}
