// A chat's own prompt segments and the saved skills that add one. New segments
// start off, so nothing extra is sent until the user switches one on.

import { newId } from '../../common/ids';

// A type rather than an interface, so it fits the record's open field list.
export type PromptSegment = {
  id: string;
  name: string;
  content: string;
  on: boolean;
};

export interface SkillTemplate {
  id: string;
  name: string;
  blurb: string;
  content: string;
}

const NUMBERED_OUTLINE = `# Numbered story outline

When you produce or revise a story outline, use this format.

    ### Chapter 1: The Event
    1-1. One beat, one line
    1-2. The next beat

RULES
- Every beat is addressed CHAPTER-BEAT ("3-7"); beats restart at 1 in each chapter.
- One line per beat: what happens, not how it is written. No prose, no dialogue except a short line that IS the beat; about 20 words at most.
- Chapter headings are "### Chapter N: Title". A written chapter is marked by a status after its title (e.g. "### Chapter 1: The Event — written").

WHEN THE OUTLINE CHANGES
- The numbers are addresses the author will use (expand 5-9, cut 3-4, move 7-3 into chapter 8): act on the named beat and nothing else.
- After inserting or removing a beat, RENUMBER that chapter and say plainly which numbers moved (for example: inserted at 4-6, old 4-6 through 4-10 now 4-7 through 4-11) — an address that silently changes meaning is worse than none.
- When only part changed, reprint only the changed chapters with their headings.

Keep the outline as a plan the author can steer. Do not start writing prose from it unless asked.`;

export const SKILL_TEMPLATES: readonly SkillTemplate[] = [
  {
    id: 'numbered-outline',
    name: 'Numbered story outline',
    blurb: 'Outline in addressable beats (3-7) instead of bullets, so you can say “expand 5-9”.',
    content: NUMBERED_OUTLINE,
  },
];

/** The chat's segments, read leniently: entries without a text id or name are skipped. */
export function segmentsOf(chat: { customPromptSegments?: readonly Record<string, unknown>[] }): PromptSegment[] {
  return (chat.customPromptSegments ?? [])
    .filter((s) => typeof s.id === 'string')
    .map((s) => ({ id: s.id as string, name: typeof s.name === 'string' ? s.name : '', content: typeof s.content === 'string' ? s.content : '', on: s.on === true }));
}

export const newSegment = (): PromptSegment => ({ id: newId(), name: 'New segment', content: '', on: false });

/** `name`, or with " (2)", " (3)", … appended until no segment of the list has it. */
export function freeName(list: readonly PromptSegment[], name: string): string {
  const taken = new Set(list.map((s) => s.name));
  if (!taken.has(name)) return name;
  let n = 2;
  while (taken.has(`${name} (${n})`)) n++;
  return `${name} (${n})`;
}

/** The list with the template added as a segment that is on; unchanged for an unknown template. */
export function withSkill(list: readonly PromptSegment[], templateId: string): PromptSegment[] {
  const template = SKILL_TEMPLATES.find((t) => t.id === templateId);
  if (!template) return [...list];
  return [...list, { id: newId(), name: freeName(list, template.name), content: template.content, on: true }];
}

export const withSegmentFields = (list: readonly PromptSegment[], id: string, fields: Partial<Omit<PromptSegment, 'id'>>) =>
  list.map((s) => (s.id === id ? { ...s, ...fields } : s));

export const withoutSegment = (list: readonly PromptSegment[], id: string) => list.filter((s) => s.id !== id);

/** ⌈characters ÷ 4⌉ of what a segment sends: nothing while it is off or blank. */
export const segmentTokens = (s: PromptSegment) => (s.on && s.content.trim() ? Math.ceil(s.content.trim().length / 4) : 0);
