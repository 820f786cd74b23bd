// The tool rounds of one pass: call the model with the offered tools, run the
// calls it returns one after another, feed the results back, and stop when a
// call asks for none, on a keep-warm ping, or at the 3-round cap. Also the sum
// of the usage reports of earlier calls, which the stored reply accounts for.

import type { ChatMessage, FunctionTool } from '../../providers/chat-request';
import type { StreamStats } from '../../providers/stream-reader';
import { splitThinking } from '../../common/text-tags';
import type { ToolCall } from '../../providers/tool-calls';
import type { ReplyTokens } from './reply-message';
import type { ToolResult } from './web-search';

export const TOOL_ROUND_CAP = 3;

export interface CallOutcome {
  reply: string;
  toolCalls: ToolCall[];
  stats?: StreamStats;
}

export interface ToolRoundsInput {
  messages: ChatMessage[];
  tools: FunctionTool[];
  ping: boolean;
  /** One model call of round `round` (0 is the pass's first call). */
  call(messages: ChatMessage[], round: number): Promise<CallOutcome>;
  handle(call: ToolCall, tools: FunctionTool[]): Promise<ToolResult>;
  /** Runs once a round's calls are all handled. */
  afterRound?(): void;
  log(type: string, detail: string): void;
}

export interface ToolRoundsResult {
  /** The list the final call was sent. */
  messages: ChatMessage[];
  toolCalls: number;
  /** The final call's usage report, and the reports of the calls before it. */
  final?: StreamStats;
  earlier: StreamStats[];
}

/** What goes before the text of a later tool round: a paragraph break, unless nothing shows yet or the text already ends in one. */
export function roundBreak(textSoFar: string): string {
  if (!splitThinking(textSoFar).content.trim()) return '';
  return textSoFar.endsWith('\n\n') ? '' : textSoFar.endsWith('\n') ? '\n' : '\n\n';
}

const calls = (n: number) => `${n} call${n === 1 ? '' : 's'}`;

export async function runToolRounds(input: ToolRoundsInput): Promise<ToolRoundsResult> {
  let messages = input.messages;
  const reports: (StreamStats | undefined)[] = [];
  let toolCalls = 0;
  for (let round = 0; ; round++) {
    const outcome = await input.call(messages, round);
    reports.push(outcome.stats);
    const asked = outcome.toolCalls;
    if (!asked.length) break;
    if (input.ping) {
      input.log('tool_call', `ignored ${calls(asked.length)} on a keep-warm ping`);
      break;
    }
    if (round >= TOOL_ROUND_CAP) {
      input.log('tool_cap', `${calls(asked.length)} dropped at the 3-turn cap`);
      break;
    }
    toolCalls += asked.length;
    const results: ToolResult[] = [];
    for (const call of asked) results.push(await input.handle(call, input.tools));
    for (const r of results) input.log('tool_call', r.note);
    input.afterRound?.();
    messages = [
      ...messages,
      { role: 'assistant', content: splitThinking(outcome.reply).content, toolCalls: asked },
      ...asked.map((call, i): ChatMessage => ({ role: 'assistant', content: results[i].result, toolCallId: call.id })),
    ];
  }
  return {
    messages,
    toolCalls,
    final: reports[reports.length - 1],
    earlier: reports.slice(0, -1).filter((r): r is StreamStats => r !== undefined),
  };
}

export interface EarlierUsage {
  prompt: number;
  completion: number;
  thinking: number;
  output: number;
  costUsd: number;
  totalMs: number;
  thinkingMs: number;
}

export const NO_EARLIER_USAGE: EarlierUsage = { prompt: 0, completion: 0, thinking: 0, output: 0, costUsd: 0, totalMs: 0, thinkingMs: 0 };

/** Adds reports to a total: reasoning counts as thinking, the rest of the completion as output. */
export function addUsage(total: EarlierUsage, reports: readonly StreamStats[]): EarlierUsage {
  return reports.reduce((t, r) => {
    const completion = r.completionTokens ?? 0;
    const reasoning = r.reasoningTokens ?? 0;
    return {
      prompt: t.prompt + (r.promptTokens ?? 0),
      completion: t.completion + completion,
      thinking: t.thinking + reasoning,
      output: t.output + Math.max(0, completion - reasoning),
      costUsd: t.costUsd + (r.costUsd ?? 0),
      totalMs: t.totalMs + r.totalMs,
      thinkingMs: t.thinkingMs + r.thinkingMs,
    };
  }, total);
}

/** The final call's tokens with the earlier tool rounds' added. */
export function withEarlierRounds(tokens: ReplyTokens, earlier: EarlierUsage): ReplyTokens {
  return { total: tokens.total + earlier.completion, thinking: tokens.thinking + earlier.thinking, output: tokens.output + earlier.output };
}
