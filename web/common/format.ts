// Labels and number formats shared by every screen.

import { fitFileName } from './file-names';

export const HEAD_SYMBOLS: Record<1 | 2, string> = { 1: '①', 2: '②' };

export const headClass = (head?: number) => (head === 1 ? 'head1' : head === 2 ? 'head2' : '');

export const assistantLabel = (head?: number) =>
  head === 1 || head === 2 ? `Assistant ${HEAD_SYMBOLS[head]}` : 'Assistant';

export const formatCount = (n: number) => n.toLocaleString();

/** A cost in dollars; one too small for four decimals reads "<$0.0001", never "$0.0000". */
export function formatCost(usd: number): string {
  if (!(usd > 0)) return '$0';
  if (usd < 0.0001) return '<$0.0001';
  return usd < 0.01 ? `$${usd.toFixed(4)}` : `$${usd.toFixed(2)}`;
}

/** The message of an error; empty for an abort, so a user's cancel never shows as an error. */
export function errorText(error: unknown): string {
  if (error && typeof error === 'object' && (error as { name?: unknown }).name === 'AbortError') return '';
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

/** White-space separated words of a text. */
export const wordCount = (text: string) => {
  const trimmed = text.trim();
  return trimmed ? trimmed.split(/\s+/).length : 0;
};

export function recoveredReplyLabel(title: string | undefined, head: number | undefined, text: string): string {
  const headPart = head ? ` · head ${head}` : '';
  return `${title || 'Untitled'}${headPart} — ${formatCount(wordCount(text))} words`;
}

export const readingMinutes = (text: string) => Math.max(1, Math.round(wordCount(text) / 200));

/** A safe download name: forbidden characters replaced, the last extension swapped for `extension`. */
export function downloadFileName(title: string, extension: string): string {
  const cleaned = (title || 'document').replace(/[\\/:*?"<>|]+/g, '_').replace(/\.[^.]*$/, '');
  return fitFileName(cleaned, `.${extension}`);
}
