// The `anvil_set` tool: the model replaces the whole Anvil layout. The handler
// only records the checked list; the road publishes the last one after each
// tool round. It never throws: every fault becomes a text the model reads.

import type { FunctionTool } from '../providers/chat-request';
import { ANVIL_PANEL_TYPES, checkAnvilPanels, describeAnvilState, type AnvilPanel } from './anvil-rules';

export const ANVIL_SET = 'anvil_set';

export interface AnvilArtifactLookup {
  find(name: string): { id: string; name: string; content: string } | undefined;
  names(): string[];
}

export const ANVIL_SET_TOOL: FunctionTool = {
  type: 'function',
  function: {
    name: ANVIL_SET,
    description:
      "Replace what is shown on the Anvil — the user's second window, a 3×3 grid of nine numbered cells laid out in reading order (1 2 3 / 4 5 6 / 7 8 9). Send the COMPLETE set of panels you want visible; anything you omit is removed. Send an empty array to clear it. The main chat never appears here. This tool applies when the user has asked for something to be PUT ON, SHOWN ON, or REMOVED FROM the Anvil. A question answered in conversation is answered in the reply; the Anvil is unchanged and this tool is not involved. Calling it replaces whatever the user currently has on screen, so an unrequested call destroys their layout.",
    parameters: {
      type: 'object',
      properties: {
        panels: {
          type: 'array',
          description: 'Every panel to show, at most 9. Omit `cells` on all of them to have the app arrange them for you — that is usually the right choice.',
          items: {
            type: 'object',
            properties: {
              id: { type: 'string', description: 'Short stable id, e.g. "map".' },
              type: {
                type: 'string',
                enum: [...ANVIL_PANEL_TYPES],
                description:
                  'artifact = preview a saved artifact (name it in `artifact`, and send no `body` — the app loads the current text); markdown = formatted text you write in `body`; note = plain text kept verbatim; image = a URL in `body`. web and character are declared but NOT built yet and render a placeholder.',
              },
              artifact: {
                type: 'string',
                description: 'For type "artifact" only: the artifact\'s name, exactly as it is saved. The app resolves it and supplies the text, so never paste the document here.',
              },
              title: { type: 'string', description: "Shown in the panel's header." },
              cells: {
                type: 'array',
                items: { type: 'integer' },
                description:
                  'Which of cells 1-9 this panel covers. Must be a complete rectangle: [1,2,4,5] is the top-left quarter, [1,2,3] the top row, [1,4,7] the left column, 1-9 the whole window. [1,3] and [1,2,3,4] are not shapes and will be refused. Either every panel gives this or none do.',
              },
              body: { type: 'string', description: "The panel's content." },
            },
            required: ['type'],
            additionalProperties: false,
          },
        },
      },
      required: ['panels'],
      additionalProperties: false,
    },
  },
};

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

/**
 * Runs one `anvil_set` call. `sets` collects the checked lists of the reply
 * and is absent while the Anvil is closed.
 */
export function handleAnvilSet(argumentsText: string, sets: AnvilPanel[][] | undefined, lookup: AnvilArtifactLookup): { result: string; note: string } {
  if (!sets) {
    return {
      result: 'Error: the Anvil window is not open, so nothing was displayed. Tell the user they can open it from the topbar.',
      note: 'anvil_set: window closed',
    };
  }
  let args: unknown;
  try {
    args = JSON.parse(argumentsText || '{}');
  } catch {
    return { result: 'Error: your arguments were not valid JSON, so the Anvil was not changed. Re-send the call with well-formed JSON.', note: 'anvil_set: bad JSON' };
  }
  const checked = checkAnvilPanels(args && typeof args === 'object' ? (args as Record<string, unknown>).panels : undefined);
  const errors = [...checked.errors];
  const panels = checked.panels.map(({ artifactName, ...panel }): AnvilPanel => {
    if (panel.type !== 'artifact') return panel;
    const found = artifactName ? lookup.find(artifactName) : undefined;
    if (found) return { ...panel, title: found.name, body: found.content, artifactId: found.id };
    const names = lookup.names();
    errors.push(
      `No artifact named ${JSON.stringify(artifactName ?? '')}, so that panel is empty. ${names.length ? `Saved artifacts: ${names.join(', ')}.` : 'There are no saved artifacts.'}`,
    );
    const { body: _body, ...empty } = panel;
    return empty;
  });
  sets.push(panels);
  const problems = errors.length ? ` Problems: ${errors.join(' ')}` : '';
  return {
    result: `${describeAnvilState(panels)}${problems} The user can see this window, so do NOT describe its contents back to them.`,
    note: `anvil_set: ${plural(panels.length, 'panel')}${errors.length ? `, ${plural(errors.length, 'problem')}` : ''}`,
  };
}
