// A reply's visible content taken apart: inline tool calls written as text
// ("<uncensored_tool_call>…</tool_call>"), stray tool tags, and copy blocks.

export interface InlineToolCall {
  name: string;
  args: [string, string][];
}

export type BodyPart = { kind: 'text'; text: string } | { kind: 'copy'; label?: string; text: string };

const CALL = /<uncensored_tool_call>([\s\S]*?)<\/tool_call>/g;
const ARG = /<arg_key>([\s\S]*?)<\/arg_key>\s*<arg_value>([\s\S]*?)<\/arg_value>/g;
const STRAY = /<\/?\s*(?:save_artifact|uncensored_tool_call|tool_call)\b[^>]*\/?>/gi;
const COPY = /<copy(?:\s+label\s*=\s*"([^"]*)")?\s*>([\s\S]*?)<\/copy>/gi;

export function parseMessageBody(content: string): { calls: InlineToolCall[]; parts: BodyPart[] } {
  const calls: InlineToolCall[] = [];
  const rest = content.replace(CALL, (_m, inner: string) => {
    const cut = inner.indexOf('<arg_key>');
    const name = (cut < 0 ? inner : inner.slice(0, cut)).trim();
    const args = [...inner.matchAll(ARG)].map((a): [string, string] => [a[1].trim(), a[2]]);
    calls.push({ name, args });
    return '';
  });
  const text = rest
    .replace(STRAY, '')
    .replace(/[ \t]+$/gm, '')
    .trim();
  const parts: BodyPart[] = [];
  let at = 0;
  for (const m of text.matchAll(COPY)) {
    parts.push({ kind: 'text', text: text.slice(at, m.index).trim() });
    const label = m[1]?.trim();
    parts.push({ kind: 'copy', ...(label ? { label } : {}), text: m[2].trim() });
    at = m.index! + m[0].length;
  }
  parts.push({ kind: 'text', text: text.slice(at).trim() });
  return { calls, parts: parts.filter((p) => p.kind === 'copy' || p.text) };
}

/** Calls grouped by name in the order each name first appears. */
export function groupCalls(calls: readonly InlineToolCall[]): InlineToolCall[][] {
  const groups = new Map<string, InlineToolCall[]>();
  for (const c of calls) groups.set(c.name, [...(groups.get(c.name) ?? []), c]);
  return [...groups.values()];
}

const cut = (text: string, max: number) => (text.length > max ? `${text.slice(0, max - 1).trimEnd()}…` : text);

export function toolCallSummary(group: readonly InlineToolCall[]): string {
  const [first] = group;
  if (group.length > 1) return `🔧 ${first.name} × ${group.length}`;
  if (first.args.length === 1) return `🔧 ${first.name}(${first.args[0][0]}: "${cut(first.args[0][1], 60)}")`;
  return `🔧 ${first.name} (${first.args.length} arg${first.args.length === 1 ? '' : 's'})`;
}

export const toolCallFoot = (n: number) => `${n} call${n === 1 ? '' : 's'} · raw: <uncensored_tool_call> block${n === 1 ? '' : 's'}`;

/** The name of an artifact saved from a message: its first line without heading marks, at most 40 characters. */
export function artifactName(content: string): string {
  const line = (content.split('\n')[0] ?? '').replace(/^#+/, '').trim();
  if (!line) return 'Artifact';
  return line.length > 40 ? `${line.slice(0, 40)}…` : line;
}

/** " · <p>% cached" or " · cache not reported" for a keep-warm ping. */
export function pingCacheText(promptTokens: number | undefined, cachedTokens: number | undefined): string {
  if (cachedTokens === undefined) return ' · cache not reported';
  return ` · ${Math.round((cachedTokens / Math.max(1, promptTokens ?? cachedTokens)) * 100)}% cached`;
}
