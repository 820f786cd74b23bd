import { describe, expect, it } from 'vitest';
import { applyRenames, applyReplyChanges, applyVisibility, applyWrites, annotateReply, NO_MATCH, renameRefused } from './commit-writes';
import { reviseArtifact, type Artifact } from '../../storage/artifact-rules';
import type { ParsedWrite } from './reply-tags';

const ids = () => {
  let n = 0;
  return () => `new${++n}`;
};
const art = (id: string, name: string, content: string, extra: Partial<Artifact> = {}): Artifact => ({ id, name, content, ...extra });
const tagWrite = (name: string, content: string, extra: Partial<ParsedWrite> = {}): ParsedWrite => ({ name, content, scope: 'always', kind: null, ...extra });
const SINGLE = { genStartedAt: 100, now: 200 };

describe('writes', () => {
  it('creates, revises through a revision, re-enables, and takes scope and kind from a tag only', () => {
    const list = [art('a', 'Harbor', 'one\ntwo', { kind: 'location', scope: 'ondemand', disabled: true }), art('b', 'Bells', 'x', { kind: 'item' })];
    const out = applyWrites(list, [tagWrite('harbor', 'one\nTWO'), { name: 'Bells', content: 'y' }, tagWrite('Mill', 'a\nb', { kind: 'location', scope: 'ondemand' })], SINGLE, ids());
    expect(out.artifacts).toEqual([
      { id: 'a', name: 'harbor', content: 'one\nTWO', scope: 'always', updatedAt: 200, revisions: [{ content: 'one\ntwo', name: 'Harbor', at: 200, by: 'model' }] },
      { id: 'b', name: 'Bells', content: 'y', kind: 'item', updatedAt: 200, revisions: [{ content: 'x', name: 'Bells', at: 200, by: 'model' }] },
      { id: 'new1', name: 'Mill', content: 'a\nb', scope: 'ondemand', kind: 'location', updatedAt: 200 },
    ]);
    expect(out.actions.map((a) => [a.action, a.name, a.added, a.removed])).toEqual([
      ['revise', 'harbor', 1, 1],
      ['revise', 'Bells', 1, 1],
      ['create', 'Mill', 2, 0],
    ]);
    expect(annotateReply('📎 *Artifact: Harbor*\n📎 *Artifact: Mill*', out.notes)).toBe('📎 *Artifact: Harbor* *(+1 −1)*\n📎 *Artifact: Mill* *(+2)*');
  });

  it('touches only the first of several artifacts with the name and removes none', () => {
    const list = [art('a', 'Untitled', 'first'), art('b', 'Untitled', 'second')];
    const out = applyWrites(list, [tagWrite('Untitled', 'new')], SINGLE, ids());
    expect(out.artifacts.map((a) => [a.id, a.content])).toEqual([
      ['a', 'new'],
      ['b', 'second'],
    ]);
  });

  it('never holds in a single chat', () => {
    const list = [art('a', 'Doc', 'head 1 text', { updatedByHead: 1, updatedAt: 150 })];
    expect(applyWrites(list, [tagWrite('Doc', 'mine')], SINGLE, ids()).artifacts[0].content).toBe('mine');
  });

  describe('two heads', () => {
    // Head 1 rewrote the document at 150, after head 2's reply started at 100.
    const landed = () => [reviseArtifact(art('a', 'Doc', 'base\ntext'), { content: 'base\nhead one', updatedAt: 150, updatedByHead: 1 }, 'model', 150)];
    const HEAD2 = { head: 2 as const, genStartedAt: 100, now: 200 };

    it('holds the later edit verbatim with the replaced text as its base; the current text stays', () => {
      const out = applyWrites(landed(), [tagWrite('Doc', 'base\nhead two')], HEAD2, ids());
      expect(out.artifacts[0]).toMatchObject({ content: 'base\nhead one', pending: [{ content: 'base\nhead two', head: 2, at: 200, base: 'base\ntext' }] });
      expect(out.heldNames).toEqual(['Doc']);
      expect(out.actions[0]).toMatchObject({ action: 'hold', head: 2, added: 1, removed: 1, detail: 'head 1 got there first — edit held verbatim (1 pending)' });
      expect(annotateReply('📎 *Artifact: Doc*', out.notes)).toBe('📎 *Artifact: Doc* *(held for merge · +1 −1)*');
    });

    it.each([
      ['before this reply started', 99, 'revise'],
      ['as this reply started', 100, 'revise'],
      ['after this reply started', 101, 'hold'],
    ])('the other head\'s edit %s: %s', (_when, updatedAt, action) => {
      const list = [art('a', 'Doc', 'head one', { updatedByHead: 1, updatedAt })];
      const out = applyWrites(list, [tagWrite('Doc', 'head two')], HEAD2, ids());
      expect(out.actions[0].action).toBe(action);
      expect(out.artifacts[0].content).toBe(action === 'hold' ? 'head one' : 'head two');
    });

    it('an edit displaced past four held ones moves into the revisions', () => {
      let list = landed();
      for (let i = 1; i <= 5; i++) list = applyWrites(list, [tagWrite('Doc', `edit ${i}`)], { ...HEAD2, now: 200 + i }, ids()).artifacts;
      expect(list[0].pending!.map((p) => p.content)).toEqual(['edit 2', 'edit 3', 'edit 4', 'edit 5']);
      expect(list[0].revisions!.at(-1)).toEqual({ content: 'edit 1', name: 'Doc (held edit, displaced)', at: 205, by: 'librarian' });
    });

    it('a later revision clears the held edits into the revisions first ("master landed")', () => {
      const held = applyWrites(landed(), [tagWrite('Doc', 'held text')], HEAD2, ids()).artifacts;
      const out = applyWrites(held, [tagWrite('Doc', 'merged text')], { head: 1, genStartedAt: 300, now: 400 }, ids());
      expect(out.artifacts[0]).not.toHaveProperty('pending');
      expect(out.artifacts[0].content).toBe('merged text');
      expect(out.artifacts[0].revisions!.slice(-2)).toEqual([
        { content: 'held text', name: 'Doc (held edit, cleared)', at: 400, by: 'librarian' },
        { content: 'base\nhead one', name: 'Doc', at: 400, by: 'model' },
      ]);
      expect(out.actions[0]).toMatchObject({ action: 'merge', detail: 'master landed — cleared 1 held edit(s)' });
    });
  });
});

describe('renames and visibility', () => {
  it.each([
    ['a plain rename', [{ from: 'harbor', to: 'Port' }], ['Port', 'Bells'], ''],
    ['onto a name another artifact has: refused, both kept', [{ from: 'Harbor', to: 'bells' }], ['Harbor', 'Bells'], renameRefused('bells')],
    ['a change of case only', [{ from: 'Harbor', to: 'HARBOR' }], ['HARBOR', 'Bells'], ''],
    ['nothing of that name', [{ from: 'Mill', to: 'Forge' }], ['Harbor', 'Bells'], NO_MATCH],
  ])('%s', (_name, renames, names, suffix) => {
    const out = applyRenames([art('a', 'Harbor', 'h'), art('b', 'Bells', 'b')], renames, 5);
    expect(out.artifacts.map((a) => a.name)).toEqual(names);
    const line = `✏️ *Renamed artifact: ${renames[0].from} → ${renames[0].to}*`;
    expect(annotateReply(line, out.notes)).toBe(line + suffix);
    expect(out.actions).toHaveLength(suffix ? 0 : 1);
  });

  it('hides and shows every artifact of the name; a name that matches nothing says so', () => {
    const out = applyVisibility([art('a', 'Harbor', 'h'), art('b', 'Bells', 'b', { disabled: true })], { hide: ['HARBOR', 'Mill'], show: ['bells'] }, 5, 2);
    expect(out.artifacts.map((a) => a.disabled)).toEqual([true, undefined]);
    expect(out.actions).toEqual([
      { at: 5, action: 'hide', name: 'HARBOR', head: 2 },
      { at: 5, action: 'show', name: 'bells', head: 2 },
    ]);
    expect(annotateReply('🙈 *Hid artifact: Mill*', out.notes)).toBe(`🙈 *Hid artifact: Mill*${NO_MATCH}`);
  });
});

describe('one commit', () => {
  const changes = (proposals = [{ reason: 'age', content: ' Sarah is 34 ' }]) => ({ hide: [], show: [], renames: [], writes: [], proposals });
  const run = (codexMode: 'auto' | 'propose' | 'off', simpleArtifacts = false, artifacts: Artifact[] = []) =>
    applyReplyChanges({ artifacts }, 'r', changes(), { ...SINGLE, codexMode, simpleArtifacts }, ids());

  it('codex facts by mode: appended in auto, proposed in propose, dropped when off or simple', () => {
    expect(run('auto', false, [art('c', 'World', 'canon \n', { compiled: true })]).fields.artifacts[0].content).toBe('canon\n\nSarah is 34');
    expect(run('auto').fields.artifacts[0]).toEqual({ id: 'new1', name: 'Codex', content: 'Sarah is 34', compiled: true });
    expect(run('auto').fields.librarianLog).toEqual([{ at: 200, action: 'codex', name: 'Codex', detail: '1 fact(s) appended' }]);
    expect(run('propose').fields.codexProposals).toEqual([{ id: 'new1', reason: 'age', content: ' Sarah is 34 ' }]);
    expect(run('off').fields).not.toHaveProperty('codexProposals');
    const simple = run('auto', true);
    expect(simple.fields.artifacts).toEqual([]);
    expect(simple.events).toEqual([['codex_ignored', '1 <codex> proposal(s) dropped — simple artifacts']]);
  });

  it('keeps the last 100 librarian rows', () => {
    const log = Array.from({ length: 100 }, (_, i) => ({ at: i, action: 'revise' as const, name: `n${i}` }));
    const out = applyReplyChanges({ artifacts: [], librarianLog: log }, '', { ...changes([]), writes: [tagWrite('New', 'x')] }, { ...SINGLE, codexMode: 'off', simpleArtifacts: false }, ids());
    expect(out.fields.librarianLog).toHaveLength(100);
    expect(out.fields.librarianLog.at(-1)).toMatchObject({ action: 'create', name: 'New' });
  });
});
