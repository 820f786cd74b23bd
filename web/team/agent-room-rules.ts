// The Agent Room's pure rules: who is mentioned, what each participant sees,
// where an answer goes, and the spending texts.

import type { ChatMessage } from '../providers/chat-request';

export const ROOM_USER = 'user';
export const ROOM_MAX_DEPTH = 3;
export const ROOM_PALETTE = ['#7c6cf0', '#e0525f', '#e055a6', '#3aa0e0', '#3fb27f', '#d98b2b'];

export interface RoomAgent {
  id: string;
  name: string;
  title?: string;
  description?: string;
  color: string;
  notify: boolean;
  createdAt: number;
}

export interface RoomUsageLine {
  inTok?: number;
  outTok?: number;
  usd?: number;
}

export interface RoomMessage {
  id: string;
  at: number;
  from: string;
  to: string[];
  text: string;
  depth: number;
  pending?: boolean;
  usage?: RoomUsageLine;
  partial?: boolean;
}

export interface AgentRoomState {
  agents: RoomAgent[];
  log: RoomMessage[];
  seen: Record<string, number>;
}

export function newRoomAgent(agents: readonly RoomAgent[], id: string, now: number): RoomAgent {
  return { id, name: `Agent ${agents.length + 1}`, color: ROOM_PALETTE[agents.length % ROOM_PALETTE.length], notify: true, createdAt: now };
}

const MENTION = /@(\w[\w '\-]*)/g;

export function parseMentions(text: string, agents: readonly RoomAgent[]): { ids: string[]; unknown: string[] } {
  const byLength = [...agents].sort((a, b) => b.name.length - a.name.length);
  const ids: string[] = [];
  const unknown: string[] = [];
  for (const match of text.matchAll(MENTION)) {
    const said = match[1].toLowerCase().trim();
    const agent = byLength.find((a) => a.name.trim() !== '' && said.startsWith(a.name.toLowerCase().trim()));
    if (agent) {
      if (!ids.includes(agent.id)) ids.push(agent.id);
    } else {
      const word = match[1].trim().split(/\s+/)[0];
      if (!unknown.includes(word)) unknown.push(word);
    }
  }
  return { ids, unknown };
}

export type RoomViewItem =
  | { kind: 'message'; msg: RoomMessage }
  | { kind: 'collapsed'; count: number; agentIds: string[]; msgs: RoomMessage[] };

const involves = (m: RoomMessage, id: string) => m.from === id || m.to.includes(id);

export function roomView(log: readonly RoomMessage[], viewerId: string): RoomViewItem[] {
  const items: RoomViewItem[] = [];
  let group: RoomMessage[] = [];
  const flush = () => {
    if (!group.length) return;
    const agentIds: string[] = [];
    for (const m of group) for (const id of [m.from, ...m.to]) if (id !== ROOM_USER && !agentIds.includes(id)) agentIds.push(id);
    items.push({ kind: 'collapsed', count: group.length, agentIds, msgs: group });
    group = [];
  };
  for (const msg of log) {
    if (involves(msg, viewerId)) {
      flush();
      items.push({ kind: 'message', msg });
    } else group.push(msg);
  }
  flush();
  return items;
}

export function roomAgentSystem(agent: RoomAgent, agents: readonly RoomAgent[]): string {
  const others = agents.filter((a) => a.id !== agent.id);
  const lines = [agent.title ? `You are ${agent.name}, ${agent.title}.` : `You are ${agent.name}.`];
  if (agent.description?.trim()) lines.push(agent.description.trim());
  lines.push(
    '',
    'You are one of several agents in a shared room, along with the user.',
    others.length ? `The others are: ${others.map((a) => (a.title ? `${a.name} (${a.title})` : a.name)).join(', ')}.` : 'You are the only agent so far.',
    '',
    'To send something to another agent, mention them with @Name in your reply — they receive it and answer in their own time. Only do that when you actually need them; otherwise just answer.',
    'Keep replies short unless asked for length.',
  );
  return lines.join('\n');
}

export type NameOf = (id: string) => string;

export function roomAgentMessages(agent: RoomAgent, log: readonly RoomMessage[], agents: readonly RoomAgent[], nameOf: NameOf): ChatMessage[] {
  const out: ChatMessage[] = [{ role: 'system', content: roomAgentSystem(agent, agents) }];
  for (const item of roomView(log, agent.id)) {
    if (item.kind === 'collapsed') {
      out.push({ role: 'user', content: `[${item.count} message${item.count === 1 ? '' : 's'} between ${item.agentIds.map(nameOf).join(' and ')} that you were not part of]` });
    } else if (item.msg.from === agent.id) {
      out.push({ role: 'assistant', content: item.msg.text });
    } else {
      const to = item.msg.to.length > 1 ? ` (to ${item.msg.to.map(nameOf).join(', ')})` : '';
      out.push({ role: 'user', content: `${nameOf(item.msg.from)}${to}: ${item.msg.text}` });
    }
  }
  return out;
}

export function mergeSameRole(messages: readonly ChatMessage[]): ChatMessage[] {
  const out: ChatMessage[] = [];
  for (const m of messages) {
    const last = out.at(-1);
    if (last && last.role === m.role && m.role !== 'system') out[out.length - 1] = { ...last, content: `${last.content}\n${m.content}` };
    else out.push({ ...m });
  }
  return out;
}

export interface Delivery {
  to: string;
  depth: number;
  pending: boolean;
}

/** Where an answer goes: back to whoever asked, then to each newly mentioned agent while the chain is below its depth limit. */
export function routeAgentReply(text: string, agent: RoomAgent, replyTo: string, agents: readonly RoomAgent[], depth: number): { deliveries: Delivery[]; blocked: string[] } {
  const deliveries: Delivery[] = [{ to: replyTo, depth, pending: false }];
  const blocked: string[] = [];
  for (const id of parseMentions(text, agents).ids) {
    if (id === agent.id || id === replyTo) continue;
    if (depth < ROOM_MAX_DEPTH) deliveries.push({ to: id, depth: depth + 1, pending: true });
    else blocked.push(id);
  }
  return { deliveries, blocked };
}

export interface RoomNotice {
  id: string;
  agentId: string;
  text: string;
  at: number;
}

export function roomNotice(agent: RoomAgent, message: RoomMessage, viewedId: string): RoomNotice | undefined {
  if (message.from !== agent.id || !message.to.includes(ROOM_USER) || !message.text.trim()) return undefined;
  if (agent.notify === false || agent.id === viewedId) return undefined;
  const said = message.text.replace(/\s+/g, ' ').trim();
  return { id: message.id, agentId: agent.id, text: `${agent.name}: ${said.length > 90 ? `${said.slice(0, 89)}…` : said}`, at: message.at };
}

export interface RoomUsage {
  calls: number;
  inTok: number;
  outTok: number;
  usd: number;
  partial: boolean;
}

export function roomUsage(log: readonly RoomMessage[], agentId?: string): RoomUsage {
  const total: RoomUsage = { calls: 0, inTok: 0, outTok: 0, usd: 0, partial: false };
  for (const m of log) {
    if (!m.usage || (agentId !== undefined && m.from !== agentId)) continue;
    total.calls++;
    total.inTok += m.usage.inTok ?? 0;
    total.outTok += m.usage.outTok ?? 0;
    if (typeof m.usage.usd === 'number') total.usd += m.usage.usd;
    else total.partial = true;
  }
  return total;
}

const tokens = (n: number) => (n >= 1000 ? `${(n / 1000).toFixed(1)}k` : String(n));

export function roomCost(usd: number): string {
  if (usd === 0) return '$0';
  if (usd < 0.0001) return '<$0.0001';
  return usd < 1 ? `$${usd.toFixed(4)}` : `$${usd.toFixed(2)}`;
}

export function roomUsageText(u: RoomUsage): string {
  if (u.calls === 0) return 'no calls yet';
  return `${u.calls} call${u.calls === 1 ? '' : 's'} · ${tokens(u.inTok)} in / ${tokens(u.outTok)} out · ${roomCost(u.usd)}${u.partial ? '+' : ''}`;
}

export function messageUsageText(u: RoomUsageLine): string {
  return `${tokens(u.inTok ?? 0)}→${tokens(u.outTok ?? 0)}${typeof u.usd === 'number' ? ` · ${roomCost(u.usd)}` : ''}`;
}

export function lastRoomExchange(log: readonly RoomMessage[], agentId: string, nameOf: NameOf): string {
  const last = [...log].reverse().find((m) => involves(m, agentId));
  if (!last) return 'No messages yet';
  if (last.from === agentId) {
    if (last.to.includes(ROOM_USER)) return last.text;
    return `Sent ${last.to.map(nameOf).join(', ')}: ${last.text}`;
  }
  if (last.pending) return last.from === ROOM_USER ? "You're waiting on me" : `${nameOf(last.from)} is waiting on me`;
  return `${nameOf(last.from)}: ${last.text}`;
}

export const pendingRoomMessages = (log: readonly RoomMessage[], agentId: string) => log.filter((m) => m.pending && m.to.includes(agentId));
export const unseenRoomMessages = (log: readonly RoomMessage[], agentId: string, seen: Record<string, number>) =>
  log.filter((m) => m.from === agentId && m.to.includes(ROOM_USER) && m.at > (seen[agentId] ?? 0));
export const unseenRoomCount = (state: AgentRoomState) => state.agents.reduce((n, a) => n + unseenRoomMessages(state.log, a.id, state.seen).length, 0);
