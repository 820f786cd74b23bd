// The output contract: a rule table from which the model picks a length band
// and a shape for its reply and declares them in a one-line header, or asks
// when answers a whole band apart could both be wanted. The header is read
// off the finished reply and kept on the message.

export const LENGTH_BANDS = ['terse', 'brief', 'standard', 'full'] as const;
export type LengthBand = (typeof LENGTH_BANDS)[number];

export const OUTPUT_CONTRACT = `OUTPUT CONTRACT. Resolve this before writing, declare the result, then obey it.

length:
  terse      up to 40 words     a fact, a name, a yes or no
  brief      up to 150 words    a direct answer and its reason
  standard   up to 600 words    an explanation, a scene, a walkthrough
  full       no limit           a document, a chapter, a full analysis

When shape is list, budget by ITEMS rather than words — items are what you
can count while writing: terse 2-3, brief 3-4, standard 5-8, full as many as
the material needs; one line each below standard.

When shape is steps, let the MATERIAL decide how many steps there are — never
merge two real steps to hit a number — and spend the budget on keeping each
step short instead.

shape:
  answer     plain sentences, no headings
  prose      continuous paragraphs
  list       bulleted items
  steps      numbered items
  table      a markdown table

RESOLVE — first matching rule wins:
  0  if this request could reasonably want answers a whole band apart (a sentence versus an essay) and nothing in it or the conversation settles which, do not guess: reply with ONLY <out ask/> and one short question offering the choices by name. Use this rarely — if any rule below clearly fits, use that rule.
  1  the request names its own length or format      → exactly what it names
  2  the request asks you to write, draft, or continue creative work  → full, prose
  3  the request asks to compare or enumerate        → brief, list
  4  the request asks how to do something            → brief, steps
  5  the request asks a question of fact             → terse, answer
  6  anything else                                   → standard, prose

DECLARE — begin your reply with exactly one line:
<out length=LENGTH shape=SHAPE rule=N/>
then the content on the following line. The tag appears once, at the very start, and nowhere else.`;

export type OutHeader = { length: 'ask' } | { length: LengthBand; shape: string; rule: number };

const ASK = /^\s*<out\s+ask\s*\/>\s*/i;
const DECLARED = /^\s*<out\s+length=([a-z]+)\s+shape=([a-z]+)\s+rule=(\d+)\s*\/>\s*/i;

/** The header at the very start of a reply; anything else (an unknown band included) leaves the reply as it is. */
export function parseOutTag(reply: string): { body: string; out?: OutHeader } {
  const ask = ASK.exec(reply);
  if (ask) return { body: reply.slice(ask[0].length), out: { length: 'ask' } };
  const m = DECLARED.exec(reply);
  const length = m?.[1].toLowerCase() as LengthBand | undefined;
  if (!m || !length || !LENGTH_BANDS.includes(length)) return { body: reply };
  return { body: reply.slice(m[0].length), out: { length, shape: m[2].toLowerCase(), rule: Number(m[3]) } };
}

export const outChipLabel = (out: OutHeader) => (out.length === 'ask' ? 'asked how long' : `${out.length} · ${out.shape}`);
export const lengthAnswer = (band: LengthBand) => `Answer at ${band} length.`;

/** The reply fields the header sets. */
export function outFields(out: OutHeader | undefined): { outLength?: string; outShape?: string; outRule?: string } {
  if (!out) return {};
  if (out.length === 'ask') return { outLength: 'ask' };
  return { outLength: out.length, outShape: out.shape, outRule: String(out.rule) };
}
