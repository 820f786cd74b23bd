// Word and token counts shown beside documents, the token estimate of a
// text (⌈characters ÷ 4⌉) the prompt-size figures use too, and a text's size
// in UTF-8.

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

/**
 * The bytes of `text` in UTF-8, as TextEncoder writes it (a lone surrogate as
 * U+FFFD), without writing them: a long chat is measured on every save.
 */
export function utf8Length(text: string): number {
  let bytes = text.length;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) continue;
    if (c < 0x800) bytes += 1;
    else if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      bytes += 2;
      i++;
    } else bytes += 2;
  }
  return bytes;
}
