// The `save_artifact` tool the model may call instead of writing a tag. The
// handler only collects the save; the reply's commit writes it. It never
// throws: a bad call becomes an error text the model reads next round.

import type { FunctionTool } from '../../providers/chat-request';
import type { ToolCall } from '../../providers/tool-calls';
import type { ToolSave } from './reply-tags';
import { ANVIL_SET, ANVIL_SET_TOOL, handleAnvilSet, type AnvilArtifactLookup } from '../../anvil/anvil-tool';
import type { AnvilPanel } from '../../anvil/anvil-rules';

export const SAVE_ARTIFACT = 'save_artifact';

const SAVE_DESCRIPTION =
  "Save a document outside the conversation so it can be reused, revised and re-read later. WHAT belongs in an artifact is decided ENTIRELY by the artifact instructions in your system prompt — follow those; this description does not add to them or override them. Calling this IS the save: do not also write the document into your reply, and never describe what you are about to save instead of saving it. Reuse an existing artifact's exact name to replace it.";

const SCOPE_PROPERTY = {
  type: 'string',
  enum: ['always', 'ondemand'],
  description: 'always = included in every future message (use only for short, constantly-needed material). ondemand = loaded when relevant. Default ondemand.',
};

/** The tools offered for artifacts; without the scope property under simple artifacts, with `anvil_set` while the Anvil is open. */
export function artifactTools(simple: boolean, anvilOpen = false): FunctionTool[] {
  return [
    {
      type: 'function',
      function: {
        name: SAVE_ARTIFACT,
        description: SAVE_DESCRIPTION,
        parameters: {
          type: 'object',
          properties: {
            name: { type: 'string', description: "Short title. Reuse an existing artifact's name verbatim to revise it." },
            content: {
              type: 'string',
              description: 'The COMPLETE document text, in Markdown. Never a summary, an excerpt, or a description of changes — whatever you send replaces the artifact entirely.',
            },
            ...(simple ? {} : { scope: SCOPE_PROPERTY }),
          },
          required: ['name', 'content'],
          additionalProperties: false,
        },
      },
    },
    ...(anvilOpen ? [ANVIL_SET_TOOL] : []),
  ];
}

export interface ArtifactToolResult {
  result: string;
  note: string;
}

/** The Anvil's part of a reply: the panel lists collected (absent while the Anvil is closed) and the artifact lookup. */
export interface AnvilCalls {
  sets?: AnvilPanel[][];
  lookup: AnvilArtifactLookup;
}

export function handleArtifactToolCall(call: ToolCall, saved: ToolSave[], anvil?: AnvilCalls): ArtifactToolResult {
  if (call.name === ANVIL_SET && anvil) return handleAnvilSet(call.arguments, anvil.sets, anvil.lookup);
  if (call.name !== SAVE_ARTIFACT) return { result: `Error: no tool named "${call.name}" exists. Available: save_artifact.`, note: `unknown tool ${call.name}` };
  let args: Record<string, unknown>;
  try {
    const parsed: unknown = JSON.parse(call.arguments || '{}');
    args = parsed && typeof parsed === 'object' ? (parsed as Record<string, unknown>) : {};
  } catch {
    return { result: 'Error: your arguments were not valid JSON, so nothing was saved. Re-send the call with well-formed JSON.', note: 'save_artifact: bad JSON' };
  }
  const name = typeof args.name === 'string' ? args.name.trim() : '';
  const content = typeof args.content === 'string' ? args.content : '';
  if (!name) return { result: 'Error: `name` is required. Nothing was saved.', note: 'save_artifact: no name' };
  if (!content.trim()) return { result: `Error: \`content\` was empty, so "${name}" was NOT saved. Send the complete document text.`, note: 'save_artifact: empty content' };
  const scope = args.scope === 'always' || args.scope === 'ondemand' ? args.scope : undefined;
  saved.push({ name, content, ...(scope ? { scope } : {}) });
  return {
    result: `Saved "${name}" (${content.length} characters). The app already displays the saved document to the user, so do NOT reproduce, quote or summarise its contents. Reply with at most one short sentence telling them it is saved, then stop.`,
    note: `save_artifact: ${name} (${content.length}ch)`,
  };
}
