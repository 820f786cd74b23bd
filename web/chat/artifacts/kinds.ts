// The artifact kinds, in the order their groups are sent: the scope a new
// document of each kind gets when none is chosen, its icon and the line that
// opens its block in a request.

import type { ArtifactScope } from '../../storage/artifact-records';

export type { ArtifactScope };

export interface ArtifactKind {
  key: string;
  label: string;
  defaultScope: ArtifactScope;
  icon: string;
  /** The line that opens the kind's block of documents in a request. */
  intro: string;
}

export const ARTIFACT_KINDS: readonly ArtifactKind[] = [
  { key: 'canon', label: 'Codex / Canon', defaultScope: 'always', icon: '📜', intro: 'Established canon (treat as true; never contradict it):' },
  { key: 'character-primary', label: 'Primary Characters', defaultScope: 'always', icon: '👤', intro: 'Primary character references — the main cast; portray them consistently with these:' },
  { key: 'character-secondary', label: 'Secondary Characters', defaultScope: 'ondemand', icon: '👥', intro: 'Secondary character references — minor cast; portray them consistently when they appear:' },
  { key: 'location', label: 'Location', defaultScope: 'ondemand', icon: '📍', intro: 'Location references (keep these places consistent):' },
  { key: 'item', label: 'Item', defaultScope: 'ondemand', icon: '🎒', intro: 'Item references (keep these objects consistent):' },
  { key: 'style', label: 'Style & Humanization', defaultScope: 'always', icon: '✍️', intro: 'Writing style & humanization rules (always follow these in your prose):' },
  {
    key: 'goals',
    label: 'Goals / Direction',
    defaultScope: 'always',
    icon: '🎯',
    intro:
      'Story goals & direction — a SOFT COMPASS, not a script: lean toward these when it fits naturally, but do NOT force beats, rush to reach them, or railroad the player; their choices can divert or delay any of it.',
  },
  {
    key: 'corrections',
    label: 'Corrections',
    defaultScope: 'always',
    icon: '✅',
    intro:
      'AUTHORITATIVE CORRECTIONS — these OVERRIDE any conflicting detail anywhere else (the codex, earlier turns, your own past output). Where anything conflicts, the correction wins. Apply them silently, without commenting on the change.',
  },
];

/** The kind entry of a key; a key not in the table counts as no kind. */
export const artifactKind = (key: unknown) => ARTIFACT_KINDS.find((k) => k.key === key);
