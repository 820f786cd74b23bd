// The artifact kinds, in the order their groups are sent, with the scope a new
// document of each kind gets when none is chosen.

export type ArtifactScope = 'always' | 'ondemand';

export const ARTIFACT_KINDS: readonly { key: string; defaultScope: ArtifactScope }[] = [
  { key: 'canon', defaultScope: 'always' },
  { key: 'character-primary', defaultScope: 'always' },
  { key: 'character-secondary', defaultScope: 'ondemand' },
  { key: 'location', defaultScope: 'ondemand' },
  { key: 'item', defaultScope: 'ondemand' },
  { key: 'style', defaultScope: 'always' },
  { key: 'goals', defaultScope: 'always' },
  { key: 'corrections', defaultScope: 'always' },
];

/** The kind entry of a key; a key not in the table counts as no kind. */
export const artifactKind = (key: unknown) => ARTIFACT_KINDS.find((k) => k.key === key);
