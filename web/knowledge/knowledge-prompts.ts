// The three briefs of the knowledge library's model calls.

export const DISTILLATION_PROMPT = `This document becomes source material that someone will later mine to write reusable instructions. That is why detail survives: a specific that is smoothed away here is unrecoverable later, because the recording will not be watched again.

CARRY ACROSS, in the order the speaker presents them:
- every claim, in the speaker's own terms;
- the mechanism behind each one;
- every number, name, tool, source, command, file path and setting;
- every worked example, with its specifics;
- every limitation and exception;
- every piece of practical advice about adapting what is shown;
- the speaker's asides about how something evolved.

SUPPORTING DETAIL TRAVELS WITH ITS CLAIM. Quantities, reasons and qualifiers stay attached to the claim they belong to.

REPRODUCE EXACT WORDINGS EXACTLY. Commands, file names, prompts, skill texts, designations and phrases the speaker made up are copied verbatim.

THE DOCUMENT is continuous prose in your own clear words, grouped into sections that follow the speaker's own progression. It is an argument, not a list rewritten into sentences; keep the speaker's vocabulary.

THE SKELETON is one line per distinct thing the speaker asserts, teaches, or demonstrates, in the order it occurs.

SUBJECT SCOPE: the document covers what the speaker teaches, not what they offer. Courses, communities, resources, links, engagement requests and sign-offs are out of scope.

Write the document first, under "## Document". Then write the skeleton under "## Skeleton".`;

export const CARD_PROMPT = `Below is the claim list from one knowledge document. Write the card that lets someone recognize it in a library of hundreds.

The reader is asking two questions: "is this the one I was thinking of?" and "is this worth opening right now?". Specifics — named tools, people, commands, the actual fix — answer both.

Rules:
- Write 10 to 20 bullets.
- Each bullet is one line naming something concrete.
- Spread the bullets over the whole claim list, not just its start.
- One bullet per idea, carrying its most identifying specific.
- Before the bullets, write one line saying what the document is about in plain terms.`;

export const PLAYBOOK_PROMPT = `Below is the claim list from one document. Write the part someone can ACT ON.

Arguments, examples of the problem, benchmarks and reasons stay out.
- SETUP is what is done once, ordered by dependency.
- USE is what is invoked repeatedly afterwards.
- Commands, file names, flags, menu labels and text to paste are reproduced exactly.
- Each step says what to do and, where it is not obvious, what it gets you.
- MISSING lists what the source says to obtain but never provides.

Use exactly these three headings and write nothing outside them. If a section is genuinely empty, keep the heading and leave it empty.
## SETUP
## USE
## MISSING`;
