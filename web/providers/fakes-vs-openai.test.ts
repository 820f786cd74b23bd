// @vitest-environment node
// An independent check that the fakes speak the real protocol: the official
// `openai` client, pointed at them, reads the same content and tool calls as ours,
// joining the deltas with its own stream helper.
import OpenAI from 'openai';
import { describe, expect, it } from 'vitest';
import { chatOpenRouter } from './openrouter-client';
import { useFakeProviders, type RunningFake } from './test-fakes';
import type { ToolCall } from './tool-calls';
import { veniceStreamChat } from './venice-client';

const fakes: Record<string, RunningFake> = useFakeProviders('venice', 'openrouter', 'routeway');

const TOOL = { type: 'function' as const, function: { name: 'lookup', parameters: { type: 'object', properties: {} } } };

/** The official client's own reading: its stream helper joins content and tool-call deltas into the final message. */
async function viaOpenAI(provider: string, model: string, text: string) {
  const baseURL = provider === 'routeway' ? `${fakes[provider].base}/v1` : `${fakes[provider].base}/api/v1`;
  const client = new OpenAI({ baseURL, apiKey: 'k', maxRetries: 0 });
  const stream = client.chat.completions.stream({ model, stream: true, messages: [{ role: 'user', content: text }], tools: [TOOL] });
  const message = (await stream.finalChatCompletion()).choices[0].message;
  const calls: ToolCall[] = (message.tool_calls ?? []).map((c) =>
    c.type === 'function' ? { id: c.id, name: c.function.name, arguments: c.function.arguments } : { id: c.id, name: '', arguments: '' },
  );
  return { content: (message.content ?? '').trim(), calls };
}

async function viaOurs(provider: string, model: string, text: string) {
  let calls: ToolCall[] = [];
  const request = { model, apiKey: 'k', messages: [{ role: 'user', content: text }], tools: [TOOL], onToolCalls: (c: ToolCall[]) => (calls = c) };
  const content = provider === 'venice' ? await veniceStreamChat(request) : await chatOpenRouter(request);
  return { content, calls };
}

const idless = (r: { content: string; calls: ToolCall[] }) => ({ ...r, calls: r.calls.map(({ id, ...c }) => ({ ...c, id: id.replace(/\d+$/, '') })) });

describe('fakes read by the official openai client', () => {
  it.each([
    ['openrouter', 'z-ai/glm-5.2', 'hello'],
    ['openrouter', 'z-ai/glm-5.2', '[fake:rich,unicode split=3 delay=0]'],
    ['openrouter', 'z-ai/glm-5.2', '[fake:tools,keepalive-mid split=7 delay=0]'],
    ['venice', 'gemma-4-uncensored', '[fake:tools,unicode split=5 delay=0]'],
    ['routeway', 'glm-5.3-flash-uncensored', '[fake:reasoning,tools]'],
    ['venice', 'gemma-4-uncensored', '[fake:crlf,event-lines,null-fields split=4 delay=0]'],
    ['openrouter', 'z-ai/glm-5.2', '[fake:usage-in-last,crlf split=2 delay=0]'],
  ])('%s %s %s', async (provider, model, text) => {
    const theirs = await viaOpenAI(provider, model, text);
    const ours = await viaOurs(provider, model, text);
    expect(idless(ours)).toEqual(idless(theirs));
    expect(theirs.content.length + theirs.calls.length).toBeGreaterThan(0);
  });

  it('both refuse an in-band error chunk', async () => {
    await expect(viaOpenAI('openrouter', 'z-ai/glm-5.2', '[fake:in-band-error]')).rejects.toThrow(/Upstream provider returned error/);
    await expect(viaOurs('openrouter', 'z-ai/glm-5.2', '[fake:in-band-error]')).rejects.toThrow(/Upstream provider returned error/);
  });
});
