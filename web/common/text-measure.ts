// Word and token counts shown beside documents, and the token estimate of a
// text (⌈characters ÷ 4⌉) the prompt-size figures use too.

import { formatCount } from './format';

export const estimateTokens = (text: string) => Math.ceil(text.length / 4);

export function countWords(text: string): number {
  const trimmed = text.trim();
  return trimmed === '' ? 0 : trimmed.split(/\s+/).length;
}

/** "<words> words · ~<tokens> tok". */
export const wordsAndTokens = (text: string) => `${formatCount(countWords(text))} words · ~${formatCount(estimateTokens(text))} tok`;

const compact = (n: number) => (n >= 1000 ? `${(n / 1000).toFixed(1)}k` : String(n));

/** "<w>w · ~<t> tok" with thousands as "1.2k". */
export const compactSize = (text: string) => `${compact(countWords(text))}w · ~${compact(estimateTokens(text))} tok`;

/** Reading time at 200 words a minute, at least one. */
export const readingMinutes = (text: string) => Math.max(1, Math.round(countWords(text) / 200));
