import { describe, expect, it } from 'vitest';
import { artifactTools, handleArtifactToolCall } from './artifact-tool';
import { heldEditsNote, HELD_EDITS_LEAD } from './instructions';
import { outChipLabel, parseOutTag } from './output-contract';
import type { ToolSave } from './reply-tags';

describe('output header', () => {
  it.each([
    ['capitals, with the band Brief, the shape List and rule 3', '<OUT LENGTH=Brief SHAPE=List RULE=3 />\nThe list.', 'The list.', { length: 'brief', shape: 'list', rule: 3 }],
    ['an ask', '  <out ask/>\n\nShort or long?', 'Short or long?', { length: 'ask' }],
    ['an unknown band keeps the tag', '<out length=long shape=prose rule=2/>\nText', '<out length=long shape=prose rule=2/>\nText', undefined],
    ['a tag in the middle stays', 'Text <out length=full shape=prose rule=2/>', 'Text <out length=full shape=prose rule=2/>', undefined],
    ['the shape is not checked', '<out length=full shape=poem rule=9/>x', 'x', { length: 'full', shape: 'poem', rule: 9 }],
  ])('%s', (_name, reply, body, out) => {
    expect(parseOutTag(reply)).toEqual(out ? { body, out } : { body });
  });

  it('labels the chip', () => {
    expect(outChipLabel({ length: 'ask' })).toBe('asked how long');
    expect(outChipLabel({ length: 'brief', shape: 'list', rule: 3 })).toBe('brief · list');
  });
});

describe('save_artifact', () => {
  const call = (args: string, name = 'save_artifact') => ({ id: 'c1', name, arguments: args });

  it.each([
    ['another tool', call('{}', 'delete_artifact'), 'Error: no tool named "delete_artifact" exists. Available: save_artifact.', 'unknown tool delete_artifact'],
    ['bad JSON', call('{"name":'), 'Error: your arguments were not valid JSON, so nothing was saved. Re-send the call with well-formed JSON.', 'save_artifact: bad JSON'],
    ['no name', call('{"name":"  ","content":"x"}'), 'Error: `name` is required. Nothing was saved.', 'save_artifact: no name'],
    ['blank content', call('{"name":"Map","content":" \\n"}'), 'Error: `content` was empty, so "Map" was NOT saved. Send the complete document text.', 'save_artifact: empty content'],
  ])('%s saves nothing', (_name, c, result, note) => {
    const saved: ToolSave[] = [];
    expect(handleArtifactToolCall(c, saved)).toEqual({ result, note });
    expect(saved).toEqual([]);
  });

  it('collects the save, keeping only a known scope and the content untrimmed', () => {
    const saved: ToolSave[] = [];
    const out = handleArtifactToolCall(call('{"name":" Map ","content":" # Map\\n","scope":"secondary"}'), saved);
    expect(saved).toEqual([{ name: 'Map', content: ' # Map\n' }]);
    expect(out.note).toBe('save_artifact: Map (7ch)');
    expect(out.result).toMatch(/^Saved "Map" \(7 characters\)\. The app already displays/);
    handleArtifactToolCall(call('{"name":"B","content":"b","scope":"ondemand"}'), saved);
    expect(saved[1]).toEqual({ name: 'B', content: 'b', scope: 'ondemand' });
  });

  it('drops the scope property under simple artifacts', () => {
    const props = (simple: boolean) => Object.keys((artifactTools(simple)[0].function.parameters as { properties: object }).properties);
    expect(props(false)).toEqual(['name', 'content', 'scope']);
    expect(props(true)).toEqual(['name', 'content']);
  });
});

describe('held edits note', () => {
  it('lists the held edits of enabled artifacts only', () => {
    const note = heldEditsNote([
      { id: 'a', name: 'Doc', content: 'c', pending: [{ content: 'one', head: 2, at: 1 }, { content: 'two', at: 2 }] },
      { id: 'b', name: 'Off', content: 'c', disabled: true, pending: [{ content: 'x', at: 1 }] },
      { id: 'c', name: 'Clean', content: 'c' },
    ]);
    expect(note).toBe(`${HELD_EDITS_LEAD}\n\n### Doc\n--- held parallel edit 1 (head 2) ---\none\n\n--- held parallel edit 2 ---\ntwo`);
    expect(heldEditsNote([])).toBe('');
  });
});
