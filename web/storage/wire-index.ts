// The index of stored request traces: generation ids, oldest first, the newest 30 kept.

export const WIRE_KEEP = 30;

export function nextWireIndex(index: readonly string[], id: string, keep = WIRE_KEEP): { index: string[]; evicted: string[] } {
  const next = [...index.filter((x) => x !== id), id];
  const cut = Math.max(0, next.length - keep);
  return { index: next.slice(cut), evicted: next.slice(0, cut) };
}
