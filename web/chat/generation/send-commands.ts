// The per-message switches typed at the start of a message ("/web", "/plan",
// "/doc"), why a command waits for a reply, and the provisional title a chat
// takes from its first message.

export interface TurnSwitches {
  web: boolean;
  plan: boolean;
  doc: boolean;
}

const WEB = /^\/(?:use\s+)?web(?![\w-])[:,]?\s*/i;
const PLAN = /^\/plan(?![\w-])[:,]?\s*/i;
const DOC = /^\/doc(?![\w-])[:,]?\s*/i;

/** Strips the switches in their order, each only at the start of what is left; the composer's toggles are the defaults. */
export function takeSendSwitches(text: string, defaults: TurnSwitches, simpleArtifacts: boolean): TurnSwitches & { text: string } {
  let rest = text.trim();
  const out = { ...defaults };
  const take = (pattern: RegExp) => {
    const m = pattern.exec(rest);
    if (!m) return false;
    rest = rest.slice(m[0].length);
    return true;
  };
  if (take(WEB)) out.web = true;
  if (take(PLAN)) out.plan = true;
  if (simpleArtifacts && take(DOC)) out.doc = true;
  return { ...out, text: rest.trim() };
}

/** Why a command that changes the chat's turns is not run while a reply is being written to them. */
export const waitsForReply = (command: string) =>
  `${command} waits while this chat is still writing a reply — send it again once the reply is done. Your command is still in the box.`;

export const TITLE_MAX = 48;
export const QUICK_TITLE_MAX = 36;
const QUICK_TITLE_WORDS = 6;
const SMALL_WORDS = new Set(['a', 'an', 'the', 'on', 'in', 'for', 'with', 'and', 'or', 'if', 'to']);

/** A numbered chat's first title: the text cut to 48 characters plus "…". */
export function provisionalTitle(text: string, files: readonly { name: string }[] = []): string {
  const base = text.trim() || files[0]?.name || 'Attachment';
  return base.length > TITLE_MAX ? `${base.slice(0, TITLE_MAX)}…` : base;
}

/** A quick chat's first title: the question without its request phrase, in whole words up to 36 characters. */
export function quickTitle(text: string): string {
  let t = text.replace(/\s+/g, ' ').trim();
  t = t.replace(/^(?:please\s+)?(?:can|could|would) you\s+(?:please\s+)?(?:(?:tell me|explain|help me with)\s*)?/i, '');
  t = t.replace(/^please\s+/i, '');
  t = t.replace(/^(?:what should i|how do i|how can i)\s*/i, '');
  if (!t) return 'Quick question';
  const words = t.split(' ');
  const kept: string[] = [];
  for (const w of words) {
    if (kept.length >= QUICK_TITLE_WORDS || [...kept, w].join(' ').length > QUICK_TITLE_MAX) break;
    kept.push(w);
  }
  let title = kept.length ? kept.join(' ') : words[0].slice(0, QUICK_TITLE_MAX);
  const cut = title.length < t.length;
  if (cut) {
    const parts = title.split(' ');
    while (parts.length > 1 && SMALL_WORDS.has(parts[parts.length - 1].toLowerCase())) parts.pop();
    title = parts.join(' ');
  }
  title = title.replace(/[.,!?;:]+$/, '');
  return cut ? `${title}…` : title;
}
