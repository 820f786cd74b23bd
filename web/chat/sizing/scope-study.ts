// The study of how well sizing works: one record per scoped send, completed by
// the next reply the window commits and marked when the user redoes that reply.
// Kept as JSON lines, the last 2,000 records.

import type { Scope, ScopeLength } from './request-sizer';

export const STUDY_KEPT = 2_000;

export interface StudyRecord {
  at: number;
  chatId: string;
  model: string;
  askChars: number;
  askWords: number;
  armed: true;
  verdict: Scope;
  heuristic: ScopeLength;
  scoperMs: number;
  msgId?: string;
  outWords?: number;
  feedback?: 'redo' | 'sharper';
}

export const countWords = (text: string) => text.trim().split(/\s+/).filter(Boolean).length;

export function parseStudy(text: string): StudyRecord[] {
  return text.split('\n').flatMap((line) => {
    if (!line.trim()) return [];
    try {
      const record = JSON.parse(line) as StudyRecord;
      return record && typeof record === 'object' && record.verdict ? [record] : [];
    } catch {
      return [];
    }
  });
}

export const studyText = (log: readonly StudyRecord[]) => log.map((r) => `${JSON.stringify(r)}\n`).join('');

export interface StudyStats {
  n: number;
  agreement: number;
  scored: number;
  inBand: number;
  complaints: number;
  medianMs?: number;
  totalMs: number;
}

/** Counts and shares for the Control Center. */
export function scopeStudyStats(log: readonly StudyRecord[]): StudyStats {
  const scored = log.filter((r) => typeof r.outWords === 'number');
  const inBand = scored.filter((r) => r.outWords! >= r.verdict.words[0] && (r.verdict.length === 'full' || r.outWords! <= r.verdict.words[1]));
  const times = log.map((r) => r.scoperMs).filter((ms) => ms > 0).sort((a, b) => a - b);
  const mid = times.length >> 1;
  return {
    n: log.length,
    agreement: log.length ? log.filter((r) => r.verdict.length === r.heuristic).length / log.length : 0,
    scored: scored.length,
    inBand: scored.length ? inBand.length / scored.length : 0,
    complaints: log.filter((r) => r.feedback).length,
    ...(times.length ? { medianMs: times.length % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2 } : {}),
    totalMs: times.reduce((a, b) => a + b, 0),
  };
}

export interface StudyDeps {
  load(): Promise<string>;
  save(text: string): Promise<void>;
}

/** The window's study log: a prepared record waits for the next committed reply. */
export function createScopeStudy(deps: StudyDeps) {
  let log: StudyRecord[] = [];
  let pending: StudyRecord | undefined;
  const save = () => deps.save(studyText(log)).catch(() => undefined);

  return {
    async load(): Promise<void> {
      log = parseStudy(await deps.load().catch(() => ''));
    },
    records: (): readonly StudyRecord[] => log,
    /** Empties the study and saves it empty. */
    clear(): void {
      log = [];
      void save();
    },
    /** "Confirm & send": the record the next committed reply completes. */
    prepare(record: StudyRecord): void {
      pending = record;
    },
    replyCommitted(anchorId: string | undefined, content: string): void {
      if (!pending) return;
      log = [...log, { ...pending, ...(anchorId ? { msgId: anchorId } : {}), outWords: countWords(content) }].slice(-STUDY_KEPT);
      void save();
    },
    /** Redo or Sharper on a reply marks the record of its question. */
    feedback(questionId: string, kind: 'redo' | 'sharper'): void {
      if (!log.some((r) => r.msgId === questionId)) return;
      log = log.map((r) => (r.msgId === questionId ? { ...r, feedback: kind } : r));
      void save();
    },
  };
}

export type ScopeStudy = ReturnType<typeof createScopeStudy>;
