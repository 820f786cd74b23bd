// The answer of a non-streamed completion with tools.

import { asObject, asText } from './json-read';
import type { StreamDialect } from './stream-reader';
import type { ToolCall } from './tool-calls';

export interface ToolTurnResult {
  content: string;
  toolCalls: ToolCall[];
  finishReason: string;
}

export function parseToolTurn(answer: unknown, dialect: StreamDialect): ToolTurnResult {
  const choice = asObject(Array.isArray(asObject(answer)?.choices) ? (asObject(answer)!.choices as unknown[])[0] : undefined);
  const message = asObject(choice?.message);
  const toolCalls: ToolCall[] = [];
  for (const entry of Array.isArray(message?.tool_calls) ? message!.tool_calls : []) {
    const e = asObject(entry);
    const fn = asObject(e?.function);
    const id = asText(e?.id);
    const name = asText(fn?.name);
    if (id && name) toolCalls.push({ id, name, arguments: asText(fn?.arguments) || '{}' });
  }
  const raw = asText(message?.content) ?? '';
  let content = raw;
  if (dialect === 'openrouter-routeway') {
    const reasoning = asText(message?.reasoning) ?? asText(message?.reasoning_content) ?? '';
    content = raw.trim() ? raw.trim() : toolCalls.length ? raw : reasoning.trim();
  }
  return { content, toolCalls, finishReason: asText(choice?.finish_reason) ?? '' };
}
