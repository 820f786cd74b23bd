// One prompt of a Quarn Code session and what came of it, folded from the
// engine's messages: live deltas give the text as it streams; session updates,
// which carry the same text in whole blocks, fill in only what no live delta
// of that kind gave.

import type { EngineMessage } from './engine-protocol';

export type EngineToolStatus = 'preparing' | 'running' | 'done' | 'failed';

export interface EngineTool {
  id: string;
  name: string;
  input: unknown;
  status: EngineToolStatus;
  output?: string;
}

export interface EngineDecision {
  key: string;
  by: 'rule';
  question: string;
  verdict: string;
  action: string;
}

export interface EngineTurnState {
  id: string;
  prompt: string;
  thinking: string;
  answer: string;
  tools: EngineTool[];
  decisions: EngineDecision[];
  startedAt: number;
  lastSignalAt: number;
  lastDeltaAt?: number;
  status: 'running' | 'done' | 'stopped' | 'error';
  liveThinking: boolean;
  liveText: boolean;
  lastAttempt?: string;
  steps: number;
  usage: { input: number; output: number };
  endedAt?: number;
  error?: string;
}

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Obj) : {});
const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const shown = (v: unknown): string => (v === undefined || v === null ? '' : String(v));

export function newEngineTurn(id: string, prompt: string, now: number): EngineTurnState {
  return {
    id,
    prompt,
    thinking: '',
    answer: '',
    tools: [],
    decisions: [],
    startedAt: now,
    lastSignalAt: now,
    status: 'running',
    liveThinking: false,
    liveText: false,
    steps: 0,
    usage: { input: 0, output: 0 },
  };
}

export function appendStreamText(current: string, addition: string, newParagraph: boolean): string {
  if (!addition) return current;
  if (newParagraph && current.trim() !== '') return `${current.trimEnd()}\n\n${addition.trimStart()}`;
  return current + addition;
}

export function upsertById<T extends { id: string }>(list: readonly T[], id: string, make: (item: T | undefined) => T): T[] {
  const at = list.findIndex((item) => item.id === id);
  if (at < 0) return [...list, make(undefined)];
  return list.map((item, i) => (i === at ? make(item) : item));
}

export function toolResultText(content: unknown): string | undefined {
  if (!Array.isArray(content)) return undefined;
  const texts: string[] = [];
  for (const item of content) {
    const o = obj(item);
    const t = o.type === 'content' ? obj(o.content).text : o.text;
    if (typeof t === 'string') texts.push(t);
  }
  return texts.length ? texts.join('\n') : undefined;
}

export function decisionFromLiveEvent(event: unknown): EngineDecision {
  const e = obj(event);
  const tool = shown(e.tool);
  const why = shown(e.why);
  if (e.key === 'protected_path') {
    return { key: 'protected_path', by: 'rule', question: `Does the ${tool} call touch a protected path?`, verdict: `yes — ${why}`, action: 'blocked before it ran; the model was told why' };
  }
  if (e.key === 'approval') {
    const asked = typeof e.asked === 'string' ? ` (${[...e.asked].slice(0, 160).join('')})` : '';
    const question = `The ${tool} call asked for more than the sandbox allows${asked}. Allowed by this session's grants?`;
    return e.verdict === 'allowed-once'
      ? { key: 'approval', by: 'rule', question, verdict: `allowed once — ${why}`, action: 'ran once with wider access; nobody was asked' }
      : { key: 'approval', by: 'rule', question, verdict: `refused — ${why}`, action: 'refused without asking; the model finds another way' };
  }
  const key = e.key === undefined ? 'decision' : shown(e.key);
  return { key, by: 'rule', question: key, verdict: shown(e.verdict), action: why };
}

const toolStatus = (status: unknown, otherwise: EngineToolStatus): EngineToolStatus =>
  status === 'completed' ? 'done' : status === 'failed' ? 'failed' : otherwise;

function reduceLive(turn: EngineTurnState, ev: unknown, now: number): EngineTurnState {
  const event = obj(ev);
  if (event.type === 'decision') return { ...turn, decisions: [...turn.decisions, decisionFromLiveEvent(event)], lastSignalAt: now };
  if (event.type !== 'stream') return turn;
  const frame = obj(event.frame);
  if (frame.type === 'start') return { ...turn, steps: turn.steps + 1, lastSignalAt: now };
  if (frame.type !== 'chunk') return { ...turn, lastSignalAt: now };
  const chunk = obj(frame.chunk);
  const attempt = frame.attemptId as string | undefined;
  const newAttempt = attempt !== turn.lastAttempt;
  switch (chunk.type) {
    case 'reasoning-delta':
      return { ...turn, thinking: appendStreamText(turn.thinking, text(chunk.text), newAttempt && turn.lastAttempt !== undefined), liveThinking: true, lastAttempt: attempt, lastSignalAt: now, lastDeltaAt: now };
    case 'text-delta':
      return { ...turn, answer: appendStreamText(turn.answer, text(chunk.text), newAttempt && turn.lastAttempt !== undefined), liveText: true, lastAttempt: attempt, lastSignalAt: now, lastDeltaAt: now };
    case 'tool-call-delta': {
      if (typeof chunk.id !== 'string') return { ...turn, lastSignalAt: now };
      const delta = text(chunk.argumentsDelta);
      const tools = upsertById(turn.tools, chunk.id, (t): EngineTool => {
        if (!t) return { id: chunk.id as string, name: text(chunk.name) || 'tool', input: delta, status: 'preparing' };
        if (t.status !== 'preparing') return t;
        return { ...t, input: text(t.input) + delta };
      });
      return { ...turn, tools, lastSignalAt: now, lastDeltaAt: now };
    }
    case 'usage': {
      if (typeof chunk.usage !== 'object' || chunk.usage === null) return { ...turn, lastSignalAt: now };
      const u = obj(chunk.usage);
      return { ...turn, usage: { input: turn.usage.input + num(u.inputTokens), output: turn.usage.output + num(u.outputTokens) }, lastSignalAt: now };
    }
    default:
      return { ...turn, lastSignalAt: now };
  }
}

function reduceUpdate(turn: EngineTurnState, update: Obj, now: number): EngineTurnState {
  switch (update.sessionUpdate) {
    case 'agent_thought_chunk':
      return turn.liveThinking ? turn : { ...turn, thinking: appendStreamText(turn.thinking, text(obj(update.content).text), true), lastSignalAt: now };
    case 'agent_message_chunk':
      return turn.liveText ? turn : { ...turn, answer: appendStreamText(turn.answer, text(obj(update.content).text), true), lastSignalAt: now };
    case 'tool_call':
      return {
        ...turn,
        lastSignalAt: now,
        tools: upsertById(turn.tools, shown(update.toolCallId), (t) => ({
          id: shown(update.toolCallId),
          name: text(update.title) || t?.name || 'tool',
          input: update.rawInput ?? t?.input,
          status: toolStatus(update.status, 'running'),
          output: t?.output,
        })),
      };
    case 'tool_call_update':
      return {
        ...turn,
        lastSignalAt: now,
        tools: upsertById(turn.tools, shown(update.toolCallId), (t) => ({
          id: shown(update.toolCallId),
          name: t?.name || text(update.title) || 'tool',
          input: update.rawInput ?? t?.input,
          status: toolStatus(update.status, t?.status ?? 'running'),
          output: toolResultText(update.content) ?? t?.output,
        })),
      };
    default:
      return turn;
  }
}

export function reduceEngineTurn(turn: EngineTurnState, message: EngineMessage, now: number): EngineTurnState {
  if (message.type === 'live') return reduceLive(turn, message.ev, now);
  if (message.type === 'update') return reduceUpdate(turn, message.update, now);
  return turn;
}

export function finishEngineTurn(turn: EngineTurnState, outcome: { stopReason?: string; error?: string }, now: number): EngineTurnState {
  const status = outcome.error !== undefined ? 'error' : outcome.stopReason === 'cancelled' ? 'stopped' : 'done';
  const tools = turn.tools.map((t) =>
    t.status === 'running' || t.status === 'preparing' ? { ...t, status: 'failed' as const, output: t.output ?? 'no result — the turn ended first' } : t,
  );
  return { ...turn, status, tools, endedAt: now, ...(outcome.error !== undefined ? { error: outcome.error } : {}) };
}

export function folderName(path: string): string {
  const piece = path.replace(/[\\/]+$/, '').split(/[\\/]/).pop() ?? '';
  return piece || path;
}

export function toolSummary(tool: EngineTool, projectFolder?: string): string {
  const input = tool.input;
  if (typeof input === 'string') return [...input].slice(0, 120).join('');
  if (typeof input !== 'object' || input === null) return '';
  const o = input as Obj;
  if (typeof o.command === 'string') return o.command;
  const path = [o.file_path, o.path, o.pattern].find((p): p is string => typeof p === 'string');
  if (path === undefined) return [...JSON.stringify(input)].slice(0, 120).join('');
  if (projectFolder && path.toLowerCase().startsWith(projectFolder.toLowerCase())) {
    const rest = path.slice(projectFolder.length).replace(/^[\\/]/, '');
    return rest || folderName(path);
  }
  return path;
}
