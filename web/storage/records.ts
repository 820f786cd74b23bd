// The records the user keeps: one `Conversation` per chat with its transcript
// of `Message` records, and the `Folder` list. Plain JSON objects; every field
// name is the stored key, and an optional field is absent rather than null.
// Sub-records owned by other areas (artifacts, runs, model tests) are typed
// there; here they are carried as they are.

import type { Artifact, CodexProposal, LibrarianEntry, Tombstone } from './artifact-records';

export type ChatMode = 'single' | 'dual';

export interface MessageBranch {
  id: string;
  n: number;
  messages: Message[];
}

export interface Message {
  id: string;
  role: 'user' | 'assistant' | 'system';
  content: string;
  head?: 1 | 2;
  images?: string[];
  displayImages?: string[];
  shot?: true;
  shotExpired?: true;
  imagesDistilled?: string;
  files?: { name: string }[];
  attachmentsText?: string;
  meta?: string;
  plan?: true;
  doc?: true;
  quotedSpan?: string;
  model?: string;
  host?: string;
  startedAt?: number;
  reasoning?: string;
  raw?: string;
  ping?: true;
  deleted?: true;
  compacted?: true;
  compactedGen?: number;
  pinned?: boolean;
  bookmarked?: boolean;
  interrupted?: true;
  thinkingOnly?: true;
  scope?: Record<string, unknown>;
  genMs?: number;
  thinkingMs?: number;
  ttftMs?: number;
  maxGapMs?: number;
  bytesIn?: number;
  keepalives?: number;
  truncated?: true;
  nativeFinishReason?: string;
  reasoningKinds?: string[];
  generationId?: string;
  wireId?: string;
  tokensOut?: number;
  tokensThinking?: number;
  promptTokens?: number;
  cachedTokens?: number;
  costUsd?: number;
  costBasis?: { prompt: number; completion: number; cached: number; inputRate: number; outputRate: number; cacheRate: number };
  costEstimated?: true;
  telemetryEstimated?: true;
  extraCallsUsd?: number;
  thinkWarned?: number;
  thinkingLevelIgnored?: true;
  priorPasses?: string[];
  nudge?: { reason: string; produced: boolean; tokens?: number; reverted?: boolean };
  decisions?: unknown[];
  citations?: unknown[];
  searched?: true;
  webSearchRequests?: number;
  recallPasses?: number;
  recallTokens?: number;
  outLength?: string;
  outShape?: string;
  outRule?: string;
  artifactVia?: string;
  artifactsInline?: { name: string; content: string }[];
  sayText?: string;
  cacheWarn?: string;
  subtextOk?: boolean;
  recovered?: true;
  recoveredFrom?: string;
  turboRun?: unknown;
  valueRun?: unknown;
  smartRun?: unknown;
  customRun?: unknown;
  branches?: MessageBranch[];
  activeBranch?: number;
  /** When its fields were last edited (`field-times.ts`). */
  fieldTimes?: Record<string, number>;
}

export interface ModelCacheEntry {
  at: number;
  device?: string;
}

export interface Conversation {
  id: string;
  seq?: number;
  quickSeq?: number;
  title: string;
  titleManuallySet?: true;
  autoTitleVersion?: 2;
  autoTitleCheckpoint?: number;
  mode: ChatMode;
  zaruRoruOn?: boolean;
  model?: string;
  thinkingLevel?: string;
  folderId?: string;
  messages: Message[];
  artifacts?: Artifact[];
  artifactContainers?: { id: string; name: string; collapsed?: boolean }[];
  groupArtifactsOn?: string[];
  deletedArtifacts?: Tombstone[];
  codexProposals?: CodexProposal[];
  librarianLog?: LibrarianEntry[];
  recalled?: { id: string; turn: number }[];
  attachments?: { artId: string; scope?: string; disabled?: boolean }[];
  createdAt: number;
  updatedAt: number;
  pinned?: boolean;
  archived?: boolean;
  quick?: true;
  voice?: true;
  endedAt?: number;
  voiceSttCostUsd?: number;
  swarm?: unknown;
  quarnProject?: unknown;
  filesRoot?: string;
  arena?: unknown;
  library?: true;
  support?: true;
  supportNo?: number;
  supportStatus?: 'open' | 'closed';
  imageLibrary?: unknown[];
  summary?: string;
  summaryExcluded?: number[];
  compactGen?: number;
  compactedAt?: number;
  compactedCount?: number;
  lastApiAt?: number;
  lastApiDevice?: string;
  modelCache?: Record<string, ModelCacheEntry>;
  customPromptSegments?: { on: boolean; content: string; [field: string]: unknown }[];
  promptTransparency?: boolean;
  backendOf?: unknown;
  /** When the fields above were last edited (`field-times.ts`). */
  fieldTimes?: Record<string, number>;
}

export interface Folder {
  id: string;
  name: string;
  collapsed?: boolean;
  archived?: boolean;
  createdAt?: number;
  updatedAt?: number;
  root?: string;
  setup?: { workflow: unknown; rationale: unknown; files: unknown; at: number };
  sharedArtifacts?: Artifact[];
  deletedArtifacts?: Tombstone[];
  agents?: unknown[];
  deletedAgents?: { id: string; at: number }[];
  /** When its fields were last edited (`field-times.ts`). */
  fieldTimes?: Record<string, number>;
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A stored chat is usable when it is an object with a `messages` list. */
export function isConversationRecord(value: unknown): value is Conversation {
  return isPlainObject(value) && Array.isArray(value.messages);
}
