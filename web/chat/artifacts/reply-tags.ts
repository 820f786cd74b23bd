// The tags a reply writes to save, revise, hide, show and rename artifacts and
// to propose codex facts: how they are read out of the finished reply (each
// leaving a short confirmation line), the save calls a model typed as text
// instead of calling the tool, and the placeholders shown while they stream.

import { artifactKind, type ArtifactScope } from './kinds';

/** A write parsed from a reply. A tag write always carries scope and kind (null clears it); a tool write carries a scope only when given and never a kind. */
export interface ParsedWrite {
  name: string;
  content: string;
  scope?: ArtifactScope;
  kind?: string | null;
}

export interface ToolSave {
  name: string;
  content: string;
  scope?: ArtifactScope;
}

export interface Rename {
  from: string;
  to: string;
}

export interface CodexDraft {
  reason: string;
  content: string;
}

const ATTRS = String.raw`((?:\s+[\w-]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s"'>/]+))?)*)\s*`;
const THIS_REPLY_MARK = '\u0000this-reply\u0000';
const NAME_MAX = 40;

/** One attribute of a tag's attribute text, unquoted; undefined when absent. */
export function attribute(attrs: string, name: string): string | undefined {
  const m = new RegExp(String.raw`(?:^|\s)${name}\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>/]+))`, 'i').exec(attrs);
  return m ? (m[1] ?? m[2] ?? m[3]) : undefined;
}

export const confirmationLine = (name: string) => `📎 *Artifact: ${name}*`;

const firstLine = (text: string) => text.split('\n', 1)[0];
const cut = (text: string) => text.slice(0, NAME_MAX);
const headingless = (line: string) => line.replace(/^#+/, '').trim();

/** Kind and scope of a tag: a known kind key, and on-demand when asked for ("secondary" or "ondemand") or when the kind defaults to it. */
function tagPlacement(attrs: string): Pick<ParsedWrite, 'scope' | 'kind'> {
  const kind = artifactKind(attribute(attrs, 'kind')?.trim().toLowerCase());
  const asked = attribute(attrs, 'scope')?.trim().toLowerCase();
  const onDemand = asked === 'secondary' || asked === 'ondemand' || kind?.defaultScope === 'ondemand';
  return { scope: onDemand ? 'ondemand' : 'always', kind: kind?.key ?? null };
}

const titleOf = (attrs: string) => attribute(attrs, 'title')?.trim() || undefined;

/** The reply's artifact tags as writes, each replaced by its confirmation line; `previous` is the reply a last-reply tag copies. */
export function parseArtifactTags(text: string, previous: string | undefined): { cleaned: string; writes: ParsedWrite[] } {
  const writes: ParsedWrite[] = [];
  let thisReply: { attrs: string } | undefined;

  let out = text.replace(new RegExp(`<artifact${ATTRS}/>`, 'gi'), (tag, attrs: string) => {
    const from = attribute(attrs, 'from')?.trim().toLowerCase();
    if (from === 'this-reply') {
      if (thisReply) return '';
      thisReply = { attrs };
      return THIS_REPLY_MARK;
    }
    if (from !== 'last-reply') return tag;
    const copied = previous?.trim() ?? '';
    const name = titleOf(attrs) ?? (cut(headingless(firstLine(copied))) || 'Artifact');
    if (!copied) return `${confirmationLine(name)} (nothing to copy — no previous reply found)`;
    writes.push({ name, content: copied, ...tagPlacement(attrs) });
    return confirmationLine(name);
  });

  out = out.replace(new RegExp(`<artifact${ATTRS}>([\\s\\S]*?)</artifact>`, 'gi'), (_tag, attrs: string, body: string) => {
    const content = body.trim();
    // An empty block would wipe a document it names; it saves nothing.
    if (!content) return '';
    const name = titleOf(attrs) ?? (cut(firstLine(content)) || 'Artifact');
    writes.push({ name, content, ...tagPlacement(attrs) });
    return confirmationLine(name);
  });

  const open = lastUnclosedOpening(out);
  if (open) {
    const content = out.slice(open.end).trim();
    if (content) {
      const name = `${titleOf(open.attrs) ?? (cut(firstLine(content)) || 'Artifact')} (cut off)`;
      writes.push({ name, content, ...tagPlacement(open.attrs) });
      out = `${out.slice(0, open.start)}${confirmationLine(name)}`;
    } else out = out.slice(0, open.start);
  }

  if (thisReply) {
    const content = out.replace(THIS_REPLY_MARK, '').trim();
    const name = titleOf(thisReply.attrs) ?? (cut(headingless(firstLine(content))) || 'Artifact');
    if (content) {
      writes.push({ name, content, ...tagPlacement(thisReply.attrs) });
      out = out.replace(THIS_REPLY_MARK, `\n\n${confirmationLine(name)}`);
    } else out = out.replace(THIS_REPLY_MARK, `${confirmationLine(name)} (nothing to copy — the reply had no other content)`);
  }
  return { cleaned: out.trim(), writes };
}

/** The last artifact opening tag with no closing tag after it. */
function lastUnclosedOpening(text: string): { start: number; end: number; attrs: string } | undefined {
  let found: { start: number; end: number; attrs: string } | undefined;
  for (const m of text.matchAll(new RegExp(`<artifact${ATTRS}>`, 'gi'))) found = { start: m.index!, end: m.index! + m[0].length, attrs: m[1] };
  if (!found || /<\/artifact>/i.test(text.slice(found.end))) return undefined;
  return found;
}

/** Hide and show tags: closed elements first (either closing name closes either), then self-closing or unclosed openings. */
export function parseVisibilityTags(text: string): { cleaned: string; hide: string[]; show: string[] } {
  const hide: string[] = [];
  const show: string[] = [];
  const take = (verb: string, attrs: string, body = '') => {
    const name = (attribute(attrs, 'name') ?? body).trim();
    if (!name) return '';
    if (verb.toLowerCase() === 'hide') {
      hide.push(name);
      return `🙈 *Hid artifact: ${name}*`;
    }
    show.push(name);
    return `👁 *Re-enabled artifact: ${name}*`;
  };
  const cleaned = text
    .replace(new RegExp(`<(hide|show)-artifact${ATTRS}>([\\s\\S]*?)</(?:hide|show)-artifact>`, 'gi'), (_t, verb: string, attrs: string, body: string) => take(verb, attrs, body))
    .replace(new RegExp(`<(hide|show)-artifact${ATTRS}/?>`, 'gi'), (_t, verb: string, attrs: string) => take(verb, attrs));
  return { cleaned: cleaned.trim(), hide, show };
}

/** Rename tags with two different names; anything else is removed without effect. */
export function parseRenameTags(text: string): { cleaned: string; renames: Rename[] } {
  const renames: Rename[] = [];
  const take = (attrs: string) => {
    const from = attribute(attrs, 'from')?.trim();
    const to = attribute(attrs, 'to')?.trim();
    if (!from || !to || from === to) return '';
    renames.push({ from, to });
    return `✏️ *Renamed artifact: ${from} → ${to}*`;
  };
  const cleaned = text
    .replace(new RegExp(`<rename-artifact${ATTRS}>[\\s\\S]*?</rename-artifact>`, 'gi'), (_t, attrs: string) => take(attrs))
    .replace(new RegExp(`<rename-artifact${ATTRS}/?>`, 'gi'), (_t, attrs: string) => take(attrs));
  return { cleaned: cleaned.trim(), renames };
}

const CODEX_OPEN = String.raw`<codex(?:\s+reason\s*=\s*"([^"]*)")?\s*>`;
export const codexLine = (reason: string) => `📝 *Proposed codex update: ${reason}*`;

/** Codex blocks as proposals, each replaced by its line; an unclosed last block with text is kept marked as cut off. */
export function parseCodexTags(text: string): { cleaned: string; proposals: CodexDraft[] } {
  const proposals: CodexDraft[] = [];
  let out = text.replace(new RegExp(`${CODEX_OPEN}([\\s\\S]*?)</codex>`, 'gi'), (_t, reason: string | undefined, body: string) => {
    const r = reason?.trim() || 'Codex update';
    proposals.push({ reason: r, content: body.trim() });
    return codexLine(r);
  });
  let last: RegExpMatchArray | undefined;
  for (const m of out.matchAll(new RegExp(CODEX_OPEN, 'gi'))) last = m;
  if (last && !/<\/codex>/i.test(out.slice(last.index! + last[0].length))) {
    const body = out.slice(last.index! + last[0].length).trim();
    const head = out.slice(0, last.index);
    if (body) {
      const reason = `${last[1]?.trim() || 'Codex update'} (cut off — review)`;
      proposals.push({ reason, content: body });
      out = head + codexLine(reason);
    } else out = head;
  }
  return { cleaned: out.trim(), proposals };
}

const SAVE_CALL = new RegExp(
  String.raw`(?:<function_calls>\s*)?<(?:invoke\s+name\s*=\s*"save_artifact"\s*|save_artifact\s*)>([\s\S]*?)(?:</(?:invoke|save_artifact)>(?:\s*</function_calls>)?|$)`,
  'gi',
);
const PARAMETER = /<parameter\s+name\s*=\s*"([^"]+)"\s*>([\s\S]*?)(?:<\/parameter>|$)/gi;
const TOOL_CALL = /<tool_call>([\s\S]*?)<\/tool_call>/gi;

function savedAsTag(args: Record<string, unknown>): string | undefined {
  const str = (v: unknown) => (typeof v === 'string' ? v : undefined);
  const content = str(args.content)?.trim();
  if (!content) return undefined;
  const title = (str(args.name) ?? str(args.title) ?? '').replace(/"/g, "'").replace(/\r?\n/g, ' ').trim();
  const scope = str(args.scope)?.trim().toLowerCase();
  const onDemand = scope === 'ondemand' || scope === 'secondary' ? ' scope="ondemand"' : '';
  return `<artifact title="${title}"${onDemand}>\n${content}\n</artifact>`;
}

/** Save calls written as text (parameter elements or a JSON tool_call) become artifact tags; unreadable ones stay as written. */
export function convertTextToolCalls(text: string): { text: string; converted: number } {
  let converted = 0;
  let out = text.replace(SAVE_CALL, (call, body: string) => {
    const args: Record<string, unknown> = {};
    for (const p of body.matchAll(PARAMETER)) args[p[1].toLowerCase()] = p[2];
    const tag = savedAsTag(args);
    if (!tag) return call;
    converted++;
    return tag;
  });
  out = out.replace(TOOL_CALL, (call, body: string) => {
    let parsed: { name?: unknown; arguments?: unknown };
    try {
      parsed = JSON.parse(body.trim());
    } catch {
      return call;
    }
    if (parsed?.name !== 'save_artifact') return call;
    let args = parsed.arguments;
    if (typeof args === 'string') {
      try {
        args = JSON.parse(args);
      } catch {
        return call;
      }
    }
    const tag = args && typeof args === 'object' ? savedAsTag(args as Record<string, unknown>) : undefined;
    if (!tag) return call;
    converted++;
    return tag;
  });
  return { text: out, converted };
}

/** Tool saves whose names no tag write used join the writes, each confirmed on its own line. */
export function withToolSaves(text: string, writes: readonly ParsedWrite[], saves: readonly ToolSave[]): { text: string; writes: ParsedWrite[]; via?: 'tag' | 'tool' | 'both' } {
  const tagged = new Set(writes.map((w) => w.name.trim().toLowerCase()));
  const added = saves.filter((s) => !tagged.has(s.name.trim().toLowerCase()));
  const lines = added.map((s) => confirmationLine(s.name)).join('\n\n');
  const via = saves.length ? (writes.length ? 'both' : 'tool') : writes.length ? 'tag' : undefined;
  return {
    text: lines ? (text ? `${text}\n\n${lines}` : lines) : text,
    writes: [...writes, ...added.map((s) => ({ name: s.name, content: s.content, ...(s.scope ? { scope: s.scope } : {}) }))],
    via,
  };
}

const WRITING = '📎 *(writing artifact…)*';
const SAVED = '📎 *(artifact)*';

/** A streaming reply's copy boxes render only once complete; until then their markers are left out. */
export const maskCopyTags = (text: string) => text.replace(/<copy\b[^>]*>|<\/copy>/gi, '');

/** What a streaming reply shows in place of its write, codex, visibility and recall tags; raw mode shows them as written. */
export function maskWriteTags(text: string, raw = false): string {
  if (raw) return text;
  return maskCopyTags(text)
    .replace(SAVE_CALL, (call) => (/<\/(?:invoke|save_artifact)>/i.test(call) ? SAVED : WRITING))
    .replace(/<tool_call>(?=[\s\S]*?save_artifact)[\s\S]*?(?:<\/tool_call>|$)/gi, SAVED)
    .replace(new RegExp(`<artifact${ATTRS}/>`, 'gi'), SAVED)
    .replace(new RegExp(`<artifact${ATTRS}>[\\s\\S]*?</artifact>`, 'gi'), SAVED)
    .replace(new RegExp(`<artifact${ATTRS}>[\\s\\S]*$`, 'i'), WRITING)
    .replace(new RegExp(`${CODEX_OPEN}[\\s\\S]*?</codex>`, 'gi'), '📝 *(codex proposal)*')
    .replace(new RegExp(`${CODEX_OPEN}[\\s\\S]*$`, 'i'), '📝 *(proposing codex update…)*')
    .replace(new RegExp(`<(?:hide|show)-artifact${ATTRS}(?:/>|>[\\s\\S]*?</(?:hide|show)-artifact>|>)`, 'gi'), '🗂 *(updating artifacts…)*')
    .replace(/<(?:hide|show)-artifact\b[^>]*$/i, '🗂 *(updating artifacts…)*')
    .replace(/<recall>[\s\S]*?(?:<\/recall>|$)/gi, '🔎 *(loading reference…)*')
    .replace(/<(?:artifact|codex|recall)\b[^>]*$|<(?:a|ar|art|arti|artif|artifa|artifac|c|co|cod|code|r|re|rec|reca|recal)$/i, '📎 *(writing…)*');
}
