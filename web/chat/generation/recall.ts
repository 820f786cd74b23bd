// Recall: the model loads an on-demand document by writing its handle in a
// <recall>…</recall> tag. The scanner watches a streaming pass for the first
// complete tag outside reasoning, looking only at the text that is new since
// its last look, so a long reply costs no more per delta than a short one.

import { recallSlug } from '../../storage/artifact-rules';

export interface RecallDocument {
  id: string;
  name: string;
}

export const RECALL_RERUNS = 2;
const HANDLE_MAX = 200;
const MARKER_MAX = '</recall>'.length;
const TAGS = /<think>|<\/think>|<recall>([\s\S]*?)<\/recall>/gi;
const RECALL_TAG = /<recall>([\s\S]*?)<\/recall>/gi;

/** The document a handle names: by id, recall slug or trimmed lower-cased name. */
export function resolveRecall(handle: string, documents: readonly RecallDocument[]): RecallDocument | undefined {
  const h = handle.trim().toLowerCase();
  if (!h) return undefined;
  return documents.find((d) => d.id === handle.trim() || recallSlug(d.name) === h || d.name.trim().toLowerCase() === h);
}

/** Every handle of a text (its reasoning already removed). */
export const recallHandles = (visible: string) => [...visible.matchAll(RECALL_TAG)].map((m) => m[1].trim());

export function createRecallScanner() {
  // Only the unscanned tail is kept: a growing copy of the reply would cost its whole length again on every delta.
  let tail = '';
  let inThink = false;
  let scanned = 0;
  return {
    /** Appends a delta; answers the handles of tags completed by it outside reasoning. */
    push(piece: string): string[] {
      tail += piece;
      scanned += tail.length;
      const found: string[] = [];
      let consumed = 0;
      for (const m of tail.matchAll(TAGS)) {
        const tag = m[0].toLowerCase();
        if (tag === '<think>') inThink = true;
        else if (tag === '</think>') inThink = false;
        else if (!inThink) found.push(m[1].trim());
        consumed = (m.index ?? 0) + m[0].length;
      }
      const open = tail.toLowerCase().indexOf('<recall>', consumed);
      const keepFrom = open >= 0 && tail.length - open <= HANDLE_MAX ? open : Math.max(consumed, tail.length - MARKER_MAX);
      tail = tail.slice(keepFrom);
      return found;
    },
    /** Characters looked at so far. */
    scanned: () => scanned,
  };
}
