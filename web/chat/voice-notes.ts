// System notes that shape replies for voice use, and the <say> block a
// voice-mode reply opens with.

export const STT_GUARD_NOTE =
  'SPEECH-TO-TEXT GUARD is on: the user is dictating by voice. Assume the message is MOSTLY transcribed correctly — typically AT MOST one or two words in a message are wrong (a homophone or similar-sounding substitution, a dropped small word, or a name/term spelled phonetically). Read the whole message charitably on that assumption; do NOT treat it as garbled or rewrite it. Only when a SPECIFIC word clearly doesn\'t fit the surrounding context, infer the most likely intended word and proceed on that reading, briefly flagging just that word — e.g. "(I read \'X\' as \'Y\' — correct me if not)". Flag at most one or two words per message. If such a word is central to the request and you genuinely can\'t tell what was meant, ask a short clarifying question instead of guessing. Never nitpick ordinary typos, grammar, or casual phrasing.';

export const VOICE_AGENT_NOTE =
  'You are a VOICE agent — the user talks to you out loud and hears your replies. Speak naturally and concisely, like a conversation, not an essay. EVERYTHING you write is read aloud, so: no markdown, no lists, no code blocks, no long dumps.';

export const VOICE_MODE_NOTE =
  'VOICE MODE is on. BEGIN your reply with a <say>…</say> block: a plain, 2–3 sentence spoken summary of your answer\'s gist, written to be HEARD (no markdown, no lists, no code). Then write your full detailed reply as normal BELOW it — the full reply is shown on screen; only the <say> block is read aloud. This is for talking through planning, not roleplay, so keep <say> conversational and short. If a reply truly needs no spoken gist (e.g. you only asked a one-line question), you may omit the block.';

/** Takes the <say> blocks out of a reply: the rest, and what to read aloud. */
export function extractSay(reply: string): { cleaned: string; say: string } {
  const said: string[] = [];
  let cleaned = reply.replace(/<say>([\s\S]*?)<\/say>/gi, (_all, inner: string) => {
    said.push(inner.trim());
    return '';
  });
  const open = cleaned.search(/<say>/i);
  if (open >= 0) {
    said.push(cleaned.slice(open + '<say>'.length).trim());
    cleaned = cleaned.slice(0, open);
  }
  return { cleaned: cleaned.trim(), say: said.filter(Boolean).join(' ') };
}
