// Runs a closed window left behind: a Turbo placeholder still "In progress" and
// Model Tester replies still "streaming". At start-up they are stored as
// interrupted, so nothing claims to be writing that never will.

import { isPlainObject, type Conversation, type Message } from '../storage/records';
import { settleInterrupted, type ModelTestState } from './model-test';
import { turboMeta, turboNote, turboSectionsText, type TurboRun } from './turbo-rules';

export const INTERRUPTED = 'Interrupted';

function settleTurbo(m: Message): Message {
  const run = m.turboRun as TurboRun | undefined;
  if (!isPlainObject(run) || !Array.isArray(run.sections) || !run.sections.some((s) => s.state === 'waiting')) return m;
  const sections = run.sections.map((s) => (s.state === 'waiting' ? { ...s, state: 'failed' as const, error: INTERRUPTED } : s));
  const settled: TurboRun = { ...run, sections, text: turboSectionsText(sections), note: turboNote(sections) };
  return { ...m, content: settled.text, meta: turboMeta(settled), turboRun: settled };
}

/** The fields to patch, or nothing when the chat holds no interrupted run. */
export function interruptedFields(chat: Conversation): Partial<Conversation> | undefined {
  const fields: Partial<Conversation> = {};
  const messages = chat.messages.map(settleTurbo);
  if (messages.some((m, i) => m !== chat.messages[i])) fields.messages = messages;
  const stored = chat.arena as ModelTestState | undefined;
  if (isPlainObject(stored) && Array.isArray(stored.rounds)) {
    const arena = settleInterrupted(stored);
    if (arena !== stored) fields.arena = arena;
  }
  return Object.keys(fields).length ? fields : undefined;
}
