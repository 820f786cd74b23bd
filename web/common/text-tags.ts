// Reasoning (<think>) and subtext (<subtext>) blocks inside reply text.

const THINK_OPEN = '<think>';
const THINK_CLOSE = '</think>';

export function splitThinking(text: string): { content: string; reasoning: string } {
  let content = '';
  let reasoning = '';
  let pos = 0;
  while (pos < text.length) {
    const open = text.indexOf(THINK_OPEN, pos);
    if (open < 0) {
      content += text.slice(pos);
      break;
    }
    content += text.slice(pos, open);
    const inner = open + THINK_OPEN.length;
    const close = text.indexOf(THINK_CLOSE, inner);
    if (close < 0) {
      reasoning += text.slice(inner) + '\n';
      break;
    }
    reasoning += text.slice(inner, close) + '\n';
    pos = close + THINK_CLOSE.length;
  }
  return { content: content.trim(), reasoning: reasoning.trim() };
}

/** Removes every complete think block; an unclosed one stays as written. */
export function removeThinkBlocks(text: string): string {
  let out = '';
  let pos = 0;
  for (;;) {
    const open = text.indexOf(THINK_OPEN, pos);
    const close = open < 0 ? -1 : text.indexOf(THINK_CLOSE, open + THINK_OPEN.length);
    if (close < 0) return out + text.slice(pos);
    out += text.slice(pos, open);
    pos = close + THINK_CLOSE.length;
  }
}

const SUBTEXT_OPEN = /<subtext(\s[^>]*)?>/gi;
const SUBTEXT_CLOSE = /<\/subtext>/i;

export function splitSubtext(text: string): { content: string; subtext: string } {
  let content = '';
  let subtext = '';
  let pos = 0;
  SUBTEXT_OPEN.lastIndex = 0;
  for (let m = SUBTEXT_OPEN.exec(text); m; m = SUBTEXT_OPEN.exec(text)) {
    content += text.slice(pos, m.index);
    const attrs = (m[1] ?? '').trim();
    if (attrs) subtext += attrs + '\n';
    const innerStart = m.index + m[0].length;
    const rest = text.slice(innerStart);
    const close = SUBTEXT_CLOSE.exec(rest);
    subtext += (close ? rest.slice(0, close.index) : rest) + '\n';
    pos = close ? innerStart + close.index + close[0].length : text.length;
    SUBTEXT_OPEN.lastIndex = pos;
  }
  let tail = text.slice(pos);
  const dangling = tail.search(/<subtext/i);
  if (dangling >= 0) tail = tail.slice(0, dangling);
  content += tail;
  return { content: content.trim(), subtext: subtext.trim() };
}

export function stripSubtext(text: string): string {
  return text
    .replace(/<subtext(\s[^>]*)?>([\s\S]*?)<\/subtext>/gi, (_all, _attrs, inner: string) => inner.trim())
    .replace(/<subtext(\s[^>]*)?>|<\/subtext>/gi, '')
    .trim();
}
