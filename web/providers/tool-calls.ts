// Joins tool calls streamed as deltas (id and name first, arguments in pieces,
// keyed by `index`) into whole calls.

export interface ToolCall {
  id: string;
  name: string;
  /** JSON text; "{}" when the model sent none. */
  arguments: string;
}

export interface ToolCallAccumulator {
  push(deltas: unknown): void;
  pushFinal(calls: unknown): void;
  merge(list: unknown): void;
  calls(): ToolCall[];
}

interface Draft {
  id: string;
  name: string;
  arguments: string;
}

export function createToolCallAccumulator(): ToolCallAccumulator {
  const drafts = new Map<number, Draft>();
  let sawDeltas = false;

  const merge = (list: unknown) => {
    if (!Array.isArray(list)) return;
    list.forEach((entry: unknown, position) => {
      if (!entry || typeof entry !== 'object') return;
      const e = entry as { index?: unknown; id?: unknown; function?: { name?: unknown; arguments?: unknown } };
      const key = typeof e.index === 'number' && Number.isFinite(e.index) ? e.index : position;
      let draft = drafts.get(key);
      if (!draft) {
        draft = { id: '', name: '', arguments: '' };
        drafts.set(key, draft);
      }
      if (typeof e.id === 'string' && e.id) draft.id = e.id;
      if (typeof e.function?.name === 'string') draft.name += e.function.name;
      if (typeof e.function?.arguments === 'string') draft.arguments += e.function.arguments;
    });
  };

  return {
    push(deltas) {
      if (Array.isArray(deltas)) sawDeltas = true;
      merge(deltas);
    },
    pushFinal(calls) {
      if (!sawDeltas) merge(calls);
    },
    merge,
    calls() {
      return [...drafts.entries()]
        .sort((a, b) => a[0] - b[0])
        .filter(([, d]) => d.name !== '')
        .map(([key, d]) => ({ id: d.id || `call_${key}`, name: d.name, arguments: d.arguments || '{}' }));
    },
  };
}
