// The Cache tab's lists: the cache-cold log as shown and the line that sums up
// the request-sizing study.

import type { ColdEntry } from '../store/cache-records';
import type { StudyStats } from '../chat/sizing/scope-study';

export const COLD_LOG_SHOWN = 30;

/** The newest 30 entries, newest first. */
export const shownColdLog = (log: readonly ColdEntry[]) => log.slice(-COLD_LOG_SHOWN).reverse();

/** "just now", then minutes, hours and days ago, each rounded. */
export function ageText(ms: number): string {
  if (ms < 60_000) return 'just now';
  if (ms < 3_600_000) return `${Math.round(ms / 60_000)}m ago`;
  if (ms < 86_400_000) return `${Math.round(ms / 3_600_000)}h ago`;
  return `${Math.round(ms / 86_400_000)}d ago`;
}

export function coldEntryLine(entry: ColdEntry, now: number): string {
  return `${ageText(now - entry.ts)}${entry.chatTitle ? ` · ${entry.chatTitle}` : ''}`;
}

const pct = (share: number) => Math.round(share * 100);
const seconds = (ms: number) => (ms / 1000).toFixed(1);

export function studyLine(s: StudyStats): string {
  return (
    `Scoper study: ${s.n} scoped send${s.n === 1 ? '' : 's'} · the free rule agreed ${pct(s.agreement)}% · ` +
    `replies landed in band ${pct(s.inBand)}% of ${s.scored} · ${s.complaints} rejected · ` +
    `bot adds ${seconds(s.medianMs ?? 0)}s per send (${seconds(s.totalMs)}s so far)`
  );
}
