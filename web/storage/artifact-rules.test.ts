import { describe, expect, it } from 'vitest';
import type { Conversation } from './records';
import {
  artifactMode,
  contentSignature,
  nextArtifactMode,
  recallHandle,
  recallSlug,
  removeArtifacts,
  reviseArtifact,
  withArtifactMode,
  type Artifact,
  type ArtifactMode,
} from './artifact-rules';

const art = (extra: Partial<Artifact> = {}): Artifact => ({ id: 'a1', name: 'Harbor', content: 'v0', ...extra });

describe('revisions', () => {
  it('a content change snapshots the old content and name; a rename or the same content adds none', () => {
    const revised = reviseArtifact(art(), { content: 'v1', name: 'Port', id: 'other' }, 'model', 7);
    expect(revised).toMatchObject({ id: 'a1', name: 'Port', content: 'v1', revisions: [{ content: 'v0', name: 'Harbor', at: 7, by: 'model' }] });
    expect(reviseArtifact(revised, { name: 'Dock' }, 'edit', 8).revisions).toHaveLength(1);
    expect(reviseArtifact(revised, { content: 'v1' }, 'edit', 8).revisions).toHaveLength(1);
  });

  it('keeps the last 20: the 21st change drops the oldest', () => {
    let a = art();
    for (let i = 1; i <= 21; i++) a = reviseArtifact(a, { content: `v${i}` }, 'edit', i);
    expect(a.revisions).toHaveLength(20);
    expect(a.revisions![0].content).toBe('v1');
    expect(a.revisions![19].content).toBe('v20');
  });
});

describe('inclusion modes', () => {
  it.each<[Partial<Artifact>, ArtifactMode]>([
    [{}, 'full'],
    [{ scope: 'always', cardIndex: true }, 'full'],
    [{ scope: 'ondemand', cardIndex: true }, 'advanced'],
    [{ scope: 'ondemand' }, 'indexed'],
    [{ scope: 'ondemand', disabled: true }, 'off'],
  ])('%o reads as %s', (fields, mode) => {
    expect(artifactMode(art(fields))).toBe(mode);
  });

  it('setting each mode reads back as that mode, and the chip cycles full → advanced → indexed → off → full', () => {
    const start = art({ scope: 'ondemand', cardIndex: true, disabled: true });
    let mode: ArtifactMode = 'full';
    const seen: ArtifactMode[] = [];
    for (let i = 0; i < 4; i++) {
      seen.push(mode);
      expect(artifactMode(withArtifactMode(start, mode))).toBe(mode);
      mode = nextArtifactMode(mode);
    }
    expect(seen).toEqual(['full', 'advanced', 'indexed', 'off']);
    expect(mode).toBe('full');
    expect(withArtifactMode(start, 'full')).not.toHaveProperty('cardIndex');
    expect(withArtifactMode(art({ scope: 'ondemand', cardIndex: true }), 'off')).toMatchObject({ scope: 'ondemand', cardIndex: true, disabled: true });
  });
});

describe('signatures and handles', () => {
  it.each([
    ['', '0:45h'],
    ['a', '1:3t3a'],
  ])('contentSignature(%j) is %s', (text, signature) => {
    expect(contentSignature(text)).toBe(signature);
  });

  it('wraps to 32 bits and reads the hash unsigned', () => {
    const sig = contentSignature('x'.repeat(1000));
    const hash = parseInt(sig.split(':')[1], 36);
    expect(sig.startsWith('1000:')).toBe(true);
    expect(hash).toBeGreaterThanOrEqual(0);
    expect(hash).toBeLessThan(2 ** 32);
  });

  it.each([
    ['Old Harbor', 'old-harbor'],
    ['  --Mira & the Bells!-- ', 'mira-the-bells'],
    ['Ünïcode name', 'n-code-name'],
    ['a'.repeat(60), 'a'.repeat(48)],
    ['!!!', ''],
  ])('recallSlug(%j) is %j', (name, slug) => {
    expect(recallSlug(name)).toBe(slug);
  });

  it('a name with nothing to slug is recalled by the id', () => {
    expect(recallHandle({ id: 'x9', name: '— ✦ —' })).toBe('x9');
    expect(recallHandle({ id: 'x9', name: 'Harbor' })).toBe('harbor');
  });
});

describe('removals', () => {
  const owner = (extra: Partial<Conversation> = {}) =>
    ({ artifacts: [art(), art({ id: 'a2' })], deletedArtifacts: [{ id: 'a2', at: 50 }, { id: 'old', at: 1 }], ...extra }) as Pick<Conversation, 'artifacts' | 'deletedArtifacts'>;

  it('leaves one tombstone per removed id with the newest time', () => {
    const after = removeArtifacts(owner(), ['a1', 'a2'], 40);
    expect(after.artifacts).toEqual([]);
    expect(after.deletedArtifacts).toEqual([
      { id: 'a2', at: 50 },
      { id: 'old', at: 1 },
      { id: 'a1', at: 40 },
    ]);
    expect(removeArtifacts(owner(), ['a2'], 90).deletedArtifacts).toContainEqual({ id: 'a2', at: 90 });
  });

  it('removing ids that are not there changes nothing', () => {
    const before = owner();
    expect(removeArtifacts(before, ['nope'], 40)).toBe(before);
  });
});
