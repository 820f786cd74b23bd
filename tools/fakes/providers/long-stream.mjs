// `long`: a reply of `tokens=N` tokens (default 2,000) streamed at `rate=T`
// tokens a second (default 200), in chunks of ten tokens, with paragraphs,
// headings and lists so that the page's Markdown has blocks to finish;
// `reasoning-tokens=M` streams M tokens of reasoning first at the same rate.
// A token is four characters, as the client's estimate counts them.

const WORDS = ['the', 'fox', 'ran', 'far', 'and', 'saw', 'two', 'owl', 'sky', 'sea', 'cup', 'map', 'key', 'sun', 'log', 'oak'];
const CHUNK_TOKENS = 10;

function tokenText(i) {
  const word = `${WORDS[(i * 7) % WORDS.length]} `;
  if (i % 120 === 119) return `${word.trim()}.\n\n## Part ${Math.floor(i / 120) + 2}\n\n`;
  if (i % 60 === 59) return `${word.trim()}.\n\n- `;
  return word;
}

/** The text chunks of the long reply (or its reasoning), each with its moment from the start of the stream. */
function paced(count, startToken, rate, delta) {
  const items = [];
  for (let t = 0; t < count; t += CHUNK_TOKENS) {
    let text = '';
    for (let i = t; i < Math.min(count, t + CHUNK_TOKENS); i++) text += tokenText(i);
    items.push({ at: ((startToken + t) / rate) * 1000 }, { data: delta(text) });
  }
  return items;
}

/** Puts the long reply in place of the short one; other scenario shapes apply on top. */
export function longStream(items, scenario, provider) {
  const tokens = Number(scenario.params.tokens ?? 2000);
  const reasoningTokens = Number(scenario.params['reasoning-tokens'] ?? 0);
  const rate = Number(scenario.params.rate ?? 200);
  const reasoningField = provider === 'openrouter' ? 'reasoning' : 'reasoning_content';
  const texts = items.filter((item) => typeof item.data?.choices?.[0]?.delta?.content === 'string' && item.data.choices[0].delta.content);
  if (!texts.length) return items;
  const template = texts[0].data;
  const chunkOf = (delta) => {
    const data = structuredClone(template);
    data.choices[0].delta = delta;
    data.choices[0].finish_reason = null;
    delete data.usage;
    return data;
  };
  const long = [
    ...paced(reasoningTokens, 0, rate, (text) => chunkOf({ content: '', [reasoningField]: text })),
    ...paced(tokens, reasoningTokens, rate, (text) => chunkOf({ content: text })),
  ];
  const first = items.indexOf(texts[0]);
  const rest = items.filter((item) => !texts.includes(item));
  // A stream whose last text chunk carried the finish (Venice) gets its own closing chunk.
  const last = texts.at(-1).data;
  const closing = last.choices[0].finish_reason ? [{ data: { ...structuredClone(last), choices: [{ ...last.choices[0], delta: {} }] } }] : [];
  return [...rest.slice(0, first), ...long, ...closing, ...rest.slice(first)];
}
