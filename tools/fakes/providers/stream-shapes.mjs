// Stream shapes for tests that must act at a known point of a reply:
// `hold` pauses after the second text chunk until `POST /__release` (the
// socket stays open meanwhile), and `unterminated` ends the body with neither
// a finish reason nor "[DONE]", as a proxy that closes early does.

import { longStream } from './long-stream.mjs';

export function shapeStream(items, scenario, provider) {
  const n = scenario.names;
  let out = n.has('long') ? longStream(items, scenario, provider) : items;
  if (n.has('hold')) {
    let texts = 0;
    out = out.flatMap((item) => {
      const content = item.data?.choices?.[0]?.delta?.content;
      return typeof content === 'string' && content && ++texts === 2 ? [item, { hold: true }] : [item];
    });
  }
  if (n.has('unterminated')) {
    out = out
      .filter((item) => !item.done)
      .map((item) => {
        if (!item.data?.choices?.length) return item;
        const data = structuredClone(item.data);
        for (const choice of data.choices) {
          if (choice.finish_reason) choice.finish_reason = null;
          if (choice.native_finish_reason) choice.native_finish_reason = null;
        }
        return { ...item, data };
      });
  }
  return out;
}

/** Streams held by `hold`, released all at once. */
export function createHolds() {
  const waiting = new Set();
  return {
    wait: () => new Promise((resolve) => waiting.add(resolve)),
    held: () => waiting.size,
    release() {
      const n = waiting.size;
      for (const resolve of waiting) resolve();
      waiting.clear();
      return n;
    },
  };
}
