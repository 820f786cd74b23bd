// The knowledge library's rules: documents and their numbers, cleaning a
// pasted source, cues of what it points at but does not contain, reading the
// model's replies, and the agent file rendered from a document.

import { nextKnowledgeNumber } from '../sync/merge-knowledge';

export interface KnowledgeSource {
  title: string;
  url?: string;
  author?: string;
}

export interface KnowledgeCard {
  summary: string;
  bullets: string[];
}

export interface KnowledgePlaybook {
  setup: string[];
  use: string[];
  missing: string[];
}

export interface KnowledgeDoc {
  id: string;
  number?: number;
  source: KnowledgeSource;
  document: string;
  skeleton: string[];
  card?: KnowledgeCard;
  playbook?: KnowledgePlaybook;
  transcript: string;
  createdAt: number;
  updatedAt?: number;
  /** Set when the distillation was cut (output limit or a stall): kept, never shown as complete. */
  incomplete?: true;
  /** When each field was last edited (`field-times.ts`). */
  fieldTimes?: Record<string, number>;
}

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';
export function knowledgeId(now: number, random: () => number = Math.random): string {
  let tail = '';
  for (let i = 0; i < 5; i++) tail += BASE36[Math.floor(random() * 36)];
  return `k${now.toString(36)}${tail}`;
}

export const knowledgeLabel = (d: Pick<KnowledgeDoc, 'number'>) => (d.number === undefined ? '' : `KC-${d.number}`);

/** The source as entered: trimmed, "Untitled" for a blank title, blank fields absent. */
export function sourceOf(title: string, url: string, author: string): KnowledgeSource {
  const s: KnowledgeSource = { title: title.trim() || 'Untitled' };
  if (url.trim()) s.url = url.trim();
  if (author.trim()) s.author = author.trim();
  return s;
}

/** The list with the document saved first: numbered when it had no number, stamped now. */
export function withSavedDoc(list: readonly KnowledgeDoc[], doc: KnowledgeDoc, now: number): KnowledgeDoc[] {
  const rest = list.filter((d) => d.id !== doc.id);
  return [{ ...doc, number: doc.number ?? nextKnowledgeNumber(rest), updatedAt: now }, ...rest];
}

export interface CleanedTranscript {
  text: string;
  droppedTimestamps: number;
  chapters: string[];
  sourceChars: number;
  cleanChars: number;
}

const NOISE = /\[\s*(?:music|applause|laughter|laughs|inaudible|silence|noise)\s*\]/gi;
const CLOCK = /^\d{1,2}:\d{2}(?::\d{2})?$/;
const SPOKEN_TIME = /^\d+\s+(?:seconds?|minutes?|hours?)(?:\s*,\s*\d+\s+(?:seconds?|minutes?|hours?))*$/i;
const CHAPTER = /^chapter\s+\d+\s*:\s*(.*)$/i;

export function cleanTranscript(input: string): CleanedTranscript {
  const blocks: string[] = [];
  const chapters: string[] = [];
  let paragraph: string[] = [];
  let previous: string | undefined;
  let dropped = 0;
  const endParagraph = () => {
    if (paragraph.length) blocks.push(paragraph.join(' ').replace(/\s+/g, ' '));
    paragraph = [];
  };
  for (const raw of input.replace(/\r\n/g, '\n').split('\n')) {
    const line = raw.replace(NOISE, ' ').replace(/\s+/g, ' ').trim();
    if (!line) continue;
    if (CLOCK.test(line) || SPOKEN_TIME.test(line)) {
      dropped++;
      continue;
    }
    const chapter = CHAPTER.exec(line);
    if (chapter) {
      endParagraph();
      chapters.push(chapter[1].trim());
      blocks.push(`## ${chapter[1].trim()}`);
      previous = undefined;
      continue;
    }
    if (line === previous) continue;
    paragraph.push(line);
    previous = line;
  }
  endParagraph();
  const text = blocks.join('\n\n').trim();
  return { text, droppedTimestamps: dropped, chapters, sourceChars: input.length, cleanChars: text.length };
}

export type GapKind = 'on-screen' | 'gated' | 'external';

export interface SourceGap {
  kind: GapKind;
  cue: string;
  context: string;
}

export const GAP_KIND_NAMES: Record<GapKind, string> = {
  'on-screen': 'shown on screen, never spoken',
  gated: 'behind a paywall or community',
  external: 'in a link, not the video',
};

const GAP_CUES: [GapKind, RegExp][] = [
  ['on-screen', /\bcopy (?:this|the|that)(?: (?:prompt|snippet|text|code))?\b|\btake a screenshot\b|\bas you (?:can )?see (?:here|on)\b|\bon (?:the |my )?screen(?: (?:here|now))?\b|\bshown (?:here|on screen)\b|\bthis (?:prompt|snippet) (?:here|below)\b|\bpaste (?:this|the following)\b/gi],
  ['gated', /\bskool\b|\bpatreon\b|\bmy community\b|\bthe community\b|\bmember(?:ship)? (?:get|only|area)\b|\bpaid (?:course|tier)\b|\bmy course\b|\bsign ?up (?:for|to) (?:my|the) (?:newsletter|list)\b/gi],
  ['external', /\blink(?:ed)? (?:in|below) the description\b|\bin the description\b|\blinked below\b|\bcheck the description\b|\brepo (?:is )?linked\b|\bgithub repo\b/gi],
];
const GAP_MARGIN = 3;
const GAP_CONTEXT = 70;

export function findSourceGaps(text: string): SourceGap[] {
  const taken: [number, number][] = [];
  const seen = new Set<string>();
  const out: SourceGap[] = [];
  for (const [kind, pattern] of GAP_CUES) {
    for (const m of text.matchAll(pattern)) {
      const start = m.index!;
      const end = start + m[0].length;
      if (taken.some(([s, e]) => start < e + GAP_MARGIN && end > s - GAP_MARGIN)) continue;
      const cue = m[0].trim();
      const key = `${kind}\n${cue.toLowerCase()}`;
      if (seen.has(key)) continue;
      seen.add(key);
      taken.push([start, end]);
      out.push({ kind, cue, context: text.slice(Math.max(0, start - GAP_CONTEXT), end + GAP_CONTEXT).replace(/\s+/g, ' ').trim() });
    }
  }
  return out;
}

/** Lines as list items: trimmed, markers ("1." "1)" "-" "*" "•") removed, empty ones dropped. */
export function parseListLines(text: string): string[] {
  return text.split('\n').map((l) => l.trim().replace(/^(?:\d+[.)]|[-*•])\s*/, '').trim()).filter(Boolean);
}

export interface Distillation {
  document: string;
  skeleton: string[];
}

const headingLine = (lines: string[], name: string) => lines.findIndex((l) => new RegExp(`^##\\s*${name}\\s*$`, 'i').test(l.trim()));

export function parseDistillation(reply: string): Distillation {
  const lines = reply.replace(/\r\n/g, '\n').split('\n');
  const d = headingLine(lines, 'document');
  const s = headingLine(lines, 'skeleton');
  const part = (from: number, to = lines.length) => lines.slice(from, to).join('\n').trim();
  let document: string;
  let skeleton = '';
  if (d >= 0 && s >= 0) {
    if (d < s) [document, skeleton] = [part(d + 1, s), part(s + 1)];
    else [skeleton, document] = [part(s + 1, d), part(d + 1)];
  } else if (d >= 0) document = part(d + 1);
  else if (s >= 0) [document, skeleton] = [part(0, s), part(s + 1)];
  else document = reply.trim();
  return { document, skeleton: parseListLines(skeleton) };
}

const isListLine = (l: string) => /^(?:\d+[.)]|[-*•])\s*/.test(l.trim()) && l.trim().length > 0;

export function parseCard(reply: string): KnowledgeCard {
  const lines = reply.replace(/\r\n/g, '\n').split('\n');
  const first = lines.findIndex(isListLine);
  const head = first < 0 ? lines : lines.slice(0, first);
  const summary = head.map((l) => l.trim()).filter((l) => l && !/^#+\s/.test(l) && !/^#+$/.test(l)).join(' ');
  return { summary, bullets: first < 0 ? [] : parseListLines(lines.slice(first).join('\n')) };
}

export function parsePlaybook(reply: string): KnowledgePlaybook {
  const sections: Record<keyof KnowledgePlaybook, string[]> = { setup: [], use: [], missing: [] };
  let current: keyof KnowledgePlaybook | undefined;
  for (const line of reply.replace(/\r\n/g, '\n').split('\n')) {
    const name = line.trim().replace(/^#+\s*/, '').replace(/^\*\*(.*)\*\*$/, '$1').replace(/:$/, '').trim().toLowerCase();
    if (name === 'setup' || name === 'use' || name === 'missing') current = name;
    else if (current) sections[current].push(line);
  }
  return { setup: parseListLines(sections.setup.join('\n')), use: parseListLines(sections.use.join('\n')), missing: parseListLines(sections.missing.join('\n')) };
}

export const isEmptyPlaybook = (p: KnowledgePlaybook) => !p.setup.length && !p.use.length && !p.missing.length;

export const coverageRatio = (d: Pick<KnowledgeDoc, 'document' | 'transcript'>) =>
  d.transcript.length ? Math.round((d.document.length / d.transcript.length) * 100) : 0;

export const COVERAGE_MARK = 25;
export const coverageWarning = (ratio: number) =>
  `This came back at ${ratio}% of the source, under the 25% mark — it may have summarized rather than distilled. Worth re-running before you rely on it.`;

export function renderAgentFile(doc: KnowledgeDoc): string {
  const label = knowledgeLabel(doc);
  const out: string[] = [`# ${doc.source.title}${label ? ` (${label})` : ''}`, ''];
  if (doc.source.author || doc.source.url) {
    if (doc.source.author) out.push(`Speaker: ${doc.source.author}`);
    if (doc.source.url) out.push(`Source: ${doc.source.url}`);
    out.push('');
  }
  out.push('Distilled from a transcript. Commands, paths and names below are reproduced', 'exactly as the source gave them — do not paraphrase them.', '');
  const p = doc.playbook;
  if (p?.missing.length) {
    out.push(
      '## Read this first — the source does not provide everything', '',
      'These are referenced but never given in the transcript, usually because they', 'were on screen or behind a link. You cannot complete the steps without them.', '',
      ...p.missing.map((m) => `- [ ] ${m}`), '',
      '**If you reach a step that needs one of these, STOP AND ASK.** Do not', "substitute your own version — a plausible invention that silently replaces", "the source's is the worst outcome available here.", '',
    );
  }
  if (p?.setup.length) out.push('## Do once', '', ...p.setup.map((s, i) => `${i + 1}. ${s}`), '');
  if (p?.use.length) out.push('## Available afterwards', '', 'Not setup — these are invoked later, repeatedly.', '', ...p.use.map((u) => `- ${u}`), '');
  if (!p || isEmptyPlaybook(p)) {
    out.push('## No steps', '', 'This document is argument rather than instructions; there is nothing here', 'to implement. Read the distilled document instead.', '');
  }
  return `${out.join('\n').replace(/\n{3,}/g, '\n\n').trim()}\n`;
}

export function agentFileName(doc: KnowledgeDoc): string {
  const label = knowledgeLabel(doc).toLowerCase() || 'knowledge';
  const title = doc.source.title.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 40);
  return `${label}-${title}.md`;
}
