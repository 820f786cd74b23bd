import { describe, expect, it } from 'vitest';
import { convertTextToolCalls, maskWriteTags, parseArtifactTags, parseCodexTags, parseRenameTags, parseVisibilityTags, withToolSaves } from './reply-tags';

describe('artifact tags', () => {
  it.each([
    [
      'a titled block with a kind',
      'Here.\n<artifact title="Harbor" kind="location">\n# The harbor\nThree piers.\n</artifact>',
      undefined,
      'Here.\n📎 *Artifact: Harbor*',
      [{ name: 'Harbor', content: '# The harbor\nThree piers.', scope: 'ondemand', kind: 'location' }],
    ],
    [
      'scope="primary" on an on-demand kind stays on demand; an unknown kind is none',
      '<artifact title="A" scope="primary" kind="item">x</artifact><artifact title="B" kind="Weapon" scope="secondary">y</artifact>',
      undefined,
      '📎 *Artifact: A*📎 *Artifact: B*',
      [
        { name: 'A', content: 'x', scope: 'ondemand', kind: 'item' },
        { name: 'B', content: 'y', scope: 'ondemand', kind: null },
      ],
    ],
    [
      'an untitled block is named by its whole first line, "#" kept, cut to 40',
      `<artifact>\n# ${'Long title '.repeat(6)}\nbody</artifact>`,
      undefined,
      `📎 *Artifact: # ${'Long title '.repeat(6).slice(0, 38)}*`,
      [{ name: `# ${'Long title '.repeat(6).slice(0, 38)}`, content: `# ${'Long title '.repeat(6)}\nbody`, scope: 'always', kind: null }],
    ],
    [
      'an unclosed block at the end is saved as cut off',
      'Text <artifact title="Harbor" kind="location">\nThree piers and',
      undefined,
      'Text 📎 *Artifact: Harbor (cut off)*',
      [{ name: 'Harbor (cut off)', content: 'Three piers and', scope: 'ondemand', kind: 'location' }],
    ],
    ['an empty unclosed block is dropped', 'Text <artifact title="X">  ', undefined, 'Text', []],
    [
      'last-reply copies the previous reply, named by its first line without "#"',
      'Saved. <artifact from="last-reply"/>',
      '## Mira\nA cartographer.',
      'Saved. 📎 *Artifact: Mira*',
      [{ name: 'Mira', content: '## Mira\nA cartographer.', scope: 'always', kind: null }],
    ],
    ['last-reply with no previous reply', '<artifact title="Copy" from="last-reply"/>', undefined, '📎 *Artifact: Copy* (nothing to copy — no previous reply found)', []],
    [
      'this-reply saves the rest of the reply once; a second tag disappears',
      '# Chapter 1\nIt rained. <artifact title="Ch1" from="this-reply"/> <artifact from="this-reply"/>',
      undefined,
      '# Chapter 1\nIt rained. \n\n📎 *Artifact: Ch1*',
      [{ name: 'Ch1', content: '# Chapter 1\nIt rained.', scope: 'always', kind: null }],
    ],
    [
      'this-reply after other tags takes the text with their lines',
      '# Notes\nbody <artifact title="A">a</artifact> <artifact from="this-reply"/>',
      undefined,
      '# Notes\nbody 📎 *Artifact: A* \n\n📎 *Artifact: Notes*',
      [
        { name: 'A', content: 'a', scope: 'always', kind: null },
        { name: 'Notes', content: '# Notes\nbody 📎 *Artifact: A*', scope: 'always', kind: null },
      ],
    ],
    ['this-reply with nothing else', '<artifact from="this-reply"/>', undefined, '📎 *Artifact: Artifact* (nothing to copy — the reply had no other content)', []],
    ['any other self-closing tag is left', 'See <artifact title="x"/>.', undefined, 'See <artifact title="x"/>.', []],
  ])('%s', (_name, text, previous, cleaned, writes) => {
    expect(parseArtifactTags(text, previous)).toEqual({ cleaned, writes });
  });
});

describe('visibility, rename and codex tags', () => {
  it('hide and show in every form; an unnamed tag is removed with no effect', () => {
    const text = '<hide-artifact name="Old map"></hide-artifact> <show-artifact>Harbor</hide-artifact> <hide-artifact name="Bells"/> <show-artifact></show-artifact>';
    expect(parseVisibilityTags(text)).toEqual({
      cleaned: '🙈 *Hid artifact: Old map* 👁 *Re-enabled artifact: Harbor* 🙈 *Hid artifact: Bells*',
      hide: ['Old map', 'Bells'],
      show: ['Harbor'],
    });
  });

  it('renames need two different names', () => {
    const text = '<rename-artifact from="A" to="B"></rename-artifact><rename-artifact from="C" to="C"/><rename-artifact from="D">';
    expect(parseRenameTags(text)).toEqual({ cleaned: '✏️ *Renamed artifact: A → B*', renames: [{ from: 'A', to: 'B' }] });
  });

  it('codex blocks become proposals; an unclosed last one is marked for review, a blank one removed', () => {
    expect(parseCodexTags('A <codex reason=" age ">CORRECTION: Sarah is 34</codex> B <codex>tide rule')).toEqual({
      cleaned: 'A 📝 *Proposed codex update: age* B 📝 *Proposed codex update: Codex update (cut off — review)*',
      proposals: [
        { reason: 'age', content: 'CORRECTION: Sarah is 34' },
        { reason: 'Codex update (cut off — review)', content: 'tide rule' },
      ],
    });
    expect(parseCodexTags('Done. <codex>  ').cleaned).toBe('Done.');
  });
});

describe('save calls written as text', () => {
  it.each([
    [
      'parameter elements in a function_calls wrapper',
      'Ok <function_calls><invoke name="save_artifact"><parameter name="Name">The "Map"\nv2</parameter><parameter name="content"> body </parameter><parameter name="scope">secondary</parameter></invoke></function_calls> end',
      'Ok <artifact title="The \'Map\' v2" scope="ondemand">\nbody\n</artifact> end',
      1,
    ],
    ['a bare element running to the end', '<save_artifact><parameter name="title">T</parameter><parameter name="content">c', '<artifact title="T">\nc\n</artifact>', 1],
    ['a JSON tool call with text arguments', '<tool_call>{"name":"save_artifact","arguments":"{\\"name\\":\\"N\\",\\"content\\":\\"x\\"}"}</tool_call>', '<artifact title="N">\nx\n</artifact>', 1],
    ['blank content stays as written', '<save_artifact><parameter name="name">N</parameter><parameter name="content"> </parameter></save_artifact>', null, 0],
    ['unreadable JSON stays as written', '<tool_call>{"name":"save_artifact",</tool_call>', null, 0],
    ['another tool stays as written', '<tool_call>{"name":"web_search","arguments":{}}</tool_call>', null, 0],
  ])('%s', (_name, text, converted, count) => {
    expect(convertTextToolCalls(text)).toEqual({ text: converted ?? text, converted: count });
  });
});

describe('tool saves', () => {
  it('a tool save under a name a tag already wrote is the tag write; the rest are confirmed after the reply', () => {
    const tagged = [{ name: 'Harbor', content: 'tag', scope: 'always' as const, kind: null }];
    const result = withToolSaves('Reply.', tagged, [
      { name: ' harbor ', content: 'tool' },
      { name: 'Bells', content: 'b', scope: 'ondemand' },
    ]);
    expect(result).toEqual({ text: 'Reply.\n\n📎 *Artifact: Bells*', writes: [...tagged, { name: 'Bells', content: 'b', scope: 'ondemand' }], via: 'both' });
    expect(withToolSaves('', [], [{ name: 'X', content: 'x' }])).toMatchObject({ text: '📎 *Artifact: X*', via: 'tool' });
    expect(withToolSaves('r', [], []).via).toBeUndefined();
  });
});

describe('streaming mask', () => {
  it.each([
    ['a complete block', 'A <artifact title="x">body</artifact> B', 'A 📎 *(artifact)* B'],
    ['an open block', 'A <artifact title="x">bo', 'A 📎 *(writing artifact…)*'],
    ['a self-closing tag', 'A <artifact from="this-reply"/>', 'A 📎 *(artifact)*'],
    ['a text save call still running', 'A <invoke name="save_artifact"><parameter name="content">x', 'A 📎 *(writing artifact…)*'],
    ['a JSON save call', 'A <tool_call>{"name":"save_artifact"', 'A 📎 *(artifact)*'],
    ['codex blocks', '<codex reason="r">x</codex> <codex>y', '📝 *(codex proposal)* 📝 *(proposing codex update…)*'],
    ['hide and show', '<hide-artifact name="a"></hide-artifact> <show-artifact name="b', '🗂 *(updating artifacts…)* 🗂 *(updating artifacts…)*'],
    ['copy tags keep their text', '<copy label="cmd">ls</copy>', 'ls'],
    ['recall tags', 'a <recall>harbor</recall> <recall>mi', 'a 🔎 *(loading reference…)* 🔎 *(loading reference…)*'],
    ['an unfinished opening tag at the very end', 'Text <artif', 'Text 📎 *(writing…)*'],
    ['renames are not masked', '<rename-artifact from="a" to="b"/>', '<rename-artifact from="a" to="b"/>'],
  ])('%s', (_name, text, shown) => {
    expect(maskWriteTags(text)).toBe(shown);
  });

  it('shows everything as written in raw mode', () => {
    expect(maskWriteTags('<artifact>x', true)).toBe('<artifact>x');
  });
});
