// The stored shape of an artifact and the records beside it (held edits, the
// librarian's log, codex proposals, tombstones). Plain types, kept here so the
// chat records can carry them; the rules that write them live with the artifacts.

export type ArtifactScope = 'always' | 'ondemand';

export type RevisionBy = 'model' | 'edit' | 'agent' | 'restore' | 'librarian';

export interface ArtifactRevision {
  content: string;
  name: string;
  at: number;
  by?: RevisionBy;
}

/** The full text a second head wanted to write, and the content the artifact had before the other head's write. */
export interface HeldEdit {
  content: string;
  head?: 1 | 2;
  at: number;
  base?: string;
}

export interface Artifact {
  id: string;
  name: string;
  content: string;
  kind?: string;
  scope?: ArtifactScope;
  disabled?: boolean;
  cardIndex?: boolean;
  card?: string;
  cardSrc?: string;
  revisions?: ArtifactRevision[];
  container?: string;
  collections?: string[];
  compiled?: boolean;
  pending?: HeldEdit[];
  updatedAt?: number;
  updatedByHead?: 1 | 2;
  sourceId?: string;
  sourceChatId?: string;
  copiedAt?: number;
  /** When its fields were last edited, for merging two devices' copies (`field-times.ts`). */
  fieldTimes?: Record<string, number>;
}

export type LibrarianAction = 'create' | 'revise' | 'hold' | 'merge' | 'hide' | 'show' | 'rename' | 'codex' | 'dismiss';

export interface LibrarianEntry {
  at: number;
  action: LibrarianAction;
  name: string;
  head?: 1 | 2;
  added?: number;
  removed?: number;
  detail?: string;
}

export interface CodexProposal {
  id: string;
  reason: string;
  content: string;
}

export interface Tombstone {
  id: string;
  at: number;
}
