// What a request tells the model about artifacts: how to save, revise, hide,
// show and rename them, how to read the reference material, the codex notes
// and the note about parallel edits held for merge.

import type { Artifact } from '../../storage/artifact-rules';

export const ARTIFACT_INSTRUCTION = [
  'ARTIFACTS — documents saved outside the conversation so they can be re-read, revised and sent again later.',
  '',
  '1. DEFAULT TO ANSWERING IN CHAT. Create a new artifact only when the user asks to save or create an artifact, explicitly requests a file or downloadable deliverable, or has armed Document for this turn. Explaining, brainstorming, analysing, planning, writing a scene or drafting a profile is not a request to save. Length, headings, code, importance and future usefulness grant no permission. Do not create starter documents early in a chat and do not offer to save as a routine; an explicit request may be met on the first turn. The same creation rule governs save_artifact tool calls and every artifact-tag form, including from="this-reply" and from="last-reply".',
  '2. TIERS. scope="primary" = sent in full EVERY turn (so always honored); scope="secondary" = stored in an index and loaded only when you <recall> it (so it can be MISSED if you don\'t recall it). Choose by reliability: rules and invariants go primary; situational detail goes secondary, one artifact per secondary entity. If you omit scope, it defaults to primary.',
  '3. CONTENT. When the user wants a short seed, write a short seed. Never invent new specifics for an artifact. Material already established in the conversation (including your own analysis the user confirmed) is carried over at full fidelity. Artifacts are durable reference, not a log of events. The tool and the tags are two routes to the same thing, governed identically.',
  '4. KINDS. Tag the kind with kind="…": canon, character-primary, character-secondary, location, item, style, goals, corrections. Omit it for a generic note.',
  '5. BACKGROUND. Mark background detail with a leading or trailing /// so it stays true without being foregrounded.',
  '6. WHEN TO REVISE AN EXISTING ARTIFACT — the default is DON\'T. Revise only when the user asks, when it is wrong, or to add genuinely new material: add rather than rewrite, and never return a shorter version. EDIT, DON\'T DUPLICATE: revise by re-emitting the exact title; the app keeps the old version in the history. When you see PARALLEL EDITS HELD FOR MERGE, re-emit each named artifact once with everything from both versions.',
  '7. VISIBILITY AND TITLES. Hide with <hide-artifact name="exact artifact name"></hide-artifact> and bring back with <show-artifact name="exact artifact name"></show-artifact>. Never delete: deletion is the user\'s choice alone. Retitle with <rename-artifact from="exact current name" to="new name"></rename-artifact>, never by re-emitting under a new title.',
  '8. FIDELITY. Keep the conversation\'s actual formulations verbatim. These rules govern artifacts only, never the length of ordinary replies.',
  '9. COPYING THE PREVIOUS REPLY. <artifact title="short title" from="last-reply"/> copies the immediately preceding reply verbatim when it is wanted whole.',
  '10. SAVING WHAT YOU WRITE NOW. Write it once as the reply and end with <artifact title="short title" from="this-reply"/>; never write the content twice.',
  '11. CRITICAL — NEVER FAKE A SAVE. An artifact exists only when a real tag was emitted this turn (or the tool was called). The app prints the 📎 "Artifact: name" confirmation itself, so never type the 📎 marker, the word "Saved", or any claim of a save without the tag.',
  '',
  'Form: <artifact title="short title" scope="primary|secondary" kind="…">the COMPLETE document in Markdown</artifact>',
].join('\n');

export const SIMPLE_INSTRUCTION = [
  'ARTIFACTS. Create an artifact only when the user asks for one. Save with <artifact title="short title">the COMPLETE document in Markdown</artifact>; revise by reusing the exact title.',
  'SAVING IS OFF UNLESS THE USER ARMS IT. If you would save something and 📄 Document is not armed for this message, say so plainly in one line — that you cannot save it from here, and that arming 📄 (or typing /doc) on their next message will let you — then give them the content itself, using a <copy> box when it is a discrete chunk they would want to lift. NEVER claim a save you did not make.',
].join('\n');

export const ARMED_DOCUMENT_NOTE =
  'The user wants a document out of this message — they said so before you started, so there is nothing to weigh up. Write it in full and wrap the whole of it in <artifact title="short title">…</artifact>. Reuse an existing artifact\'s exact title to revise it. Say in one short line what you saved; the app prints its own confirmation, so do not type a 📎 marker yourself.';

export const REFERENCE_READING_NOTE = [
  'How to read the reference material — FOREGROUND vs BACKGROUND. EVERY line here is BINDING canon: keep it consistent and NEVER contradict or drop it.',
  'Text marked with a leading /// (or everything after /// on a line) is BACKGROUND: still binding and kept consistent, but not stated, foregrounded or kept in view; it surfaces only when the moment calls for it. Example: "/// grey scrubs" means they are grey and stay grey — you just don\'t keep mentioning it. This /// is NOT a programming comment and must NOT be ignored.',
  'Unmarked text is FOREGROUND: use it when it serves the scene. When unsure whether a detail belongs on stage, leave it off — lean background.',
  'These rules govern story prose only. Asked directly about the material, answer fully, background included, and size the answer to the material: a summary of a substantial document (1,000+ words) should itself run AT LEAST 400 words, organized by the document\'s own sections.',
].join('\n');

export const SUBTEXT_NOTE = [
  'SUBTEXT: authorial truth that shapes the story without appearing in it. Wrap it in <subtext>…</subtext> — ALWAYS close the tag.',
  'Its content is binding but never stated, foregrounded, hinted at or foreshadowed in the prose; the author sees it in a collapsed panel.',
  'RELEASE: once the story or the user makes a piece of subtext public, it STOPS being subtext. The restraint governs story prose only.',
  'A fact the story\'s own people do not know, or that the author holds back, becomes subtext together with the event that releases it ("RELEASE ON: …"), never a chapter or scene number. Public facts, and blocks that only describe the sorting, get no tag.',
  'You may confirm that you recorded subtext, but name only the subject, never the secret.',
].join('\n');

const CODEX_COMMON = [
  'Write ONLY the new fact or the changed fact, never information the codex already holds. Phrase a contradiction as a correction, e.g. "CORRECTION: Sarah is 34, not 29".',
  'Emit <codex reason="short why">the new fact, or the correction</codex>. Several small blocks rather than one large one; always close the tag.',
  'Durable reference only, not a log of events. Mark background detail with ///.',
];

export const CODEX_PROPOSE_NOTE = [
  'CODEX. This chat keeps a living codex (in your reference material). Blocks you propose are APPENDED to it once approved, so they must be deltas.',
  ...CODEX_COMMON,
  'Proposing changes nothing until the user applies it with one click, so do not ask for confirmation. Propose freely, but only established facts: what the user stated, plus your own material the user confirmed, accepted or built on.',
].join('\n');

export const CODEX_AUTO_NOTE = [
  'CODEX. This chat keeps a living codex (in your reference material). Blocks you record are APPENDED to it as deltas.',
  ...CODEX_COMMON,
  'Recorded blocks are applied to the codex AUTOMATICALLY, so be conservative: only record ESTABLISHED facts (especially corrections) — the user\'s statements, plus material of yours the user has EXPLICITLY confirmed or corrected. Never record unconfirmed details from your own narration, and never rewrite settled canon from it.',
].join('\n');

export const HELD_EDITS_LEAD =
  'PARALLEL EDITS HELD FOR MERGE. While two replies ran in parallel, each updated the artifact(s) below; the app kept the first version as current (it is in your reference material above) and HELD the other verbatim here so nothing is lost. Both belong — this is NOT a choice between rivals. THIS TURN, re-emit each artifact below ONCE under its EXACT same title, containing EVERYTHING from the current version AND the held edit(s): all characters, facts, and sections from both, each kept at full fidelity. Only where the two genuinely contradict each other, resolve the contradiction sensibly. Do not drop, summarize, or rewrite material that isn\'t in conflict.';

/** The held edits of one artifact, each under its "--- held parallel edit i (head h) ---" line. */
export const heldEditsText = (held: NonNullable<Artifact['pending']>) =>
  held.map((h, i) => `--- held parallel edit ${i + 1}${h.head ? ` (head ${h.head})` : ''} ---\n${h.content}`).join('\n\n');

export function heldEditsNote(artifacts: readonly Artifact[]): string {
  const held = artifacts.filter((a) => !a.disabled && a.pending?.length);
  if (!held.length) return '';
  return `${HELD_EDITS_LEAD}\n\n${held.map((a) => `### ${a.name}\n${heldEditsText(a.pending!)}`).join('\n\n')}`;
}
