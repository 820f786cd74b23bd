// The artifact panel's actions bound to the main window's store: each reads the
// records as they are now, changes them through the pure steps of
// artifact-actions, and commits; each does nothing when its chat, workspace,
// artifact or container is gone by the time it runs.

import type { FrameStore } from '../store/frame-store';
import { newId } from '../common/ids';
import { downloadText } from '../ui/reader-rules';
import { ensureLibraryChat } from '../store/library-chat';
import type { Conversation } from '../storage/records';
import { streamChatCompletion } from '../chat/model-calls';
import { artifactsOf, removeArtifacts, type Artifact, type ArtifactMode } from '../storage/artifact-rules';
import * as records from '../store/artifact-actions';
import { createArtifactAnalysis, type AnalysisDeps } from './artifact-analysis';
import { flashDownloaded } from './download-flash';

export const MARKDOWN = 'text/markdown;charset=utf-8';
export const SHARED_NOTICE = 'Shared to workspace library';
export const BUNDLE_SENT_NOTICE = 'Sent bundle to workspace library';

export const copiedNotice = (name: string, target: Conversation) => `Copied “${name}” → “${target.title || 'chat'}”`;

/** The workspace the chat belongs to, when it still exists. */
export const workspaceOf = (store: FrameStore, chat: Conversation | undefined) =>
  chat?.folderId === undefined ? undefined : store.state.folders.find((f) => f.id === chat.folderId);

export function createPanelActions(store: FrameStore, deps: AnalysisDeps & { now?: () => number }) {
  const now = deps.now ?? Date.now;
  const chatById = (id: string | undefined) => store.state.conversations.find((c) => c.id === id);
  const onScreen = () => store.activeChat();
  const artifactOf = (chat: Conversation | undefined, id: string) => artifactsOf(chat?.artifacts).find((a) => a.id === id);

  /** Commits a change of the chat on screen; nothing when there is none or the edit left it as it was. */
  function change(edit: (chat: Conversation) => Conversation): Promise<void> {
    const chat = onScreen();
    const changed = chat && edit(chat);
    return changed && changed !== chat ? store.commitConversation(changed) : Promise.resolve();
  }

  function download(fileName: string, text: string): void {
    downloadText(fileName, text, MARKDOWN);
    flashDownloaded(store);
  }

  async function saveDraft(): Promise<void> {
    const draft = store.state.artifactPanel.draft;
    if (!draft || draft.content.trim() === '') return;
    const existing = onScreen();
    // Without a chat on screen, a new one that this commit adds to the list.
    const target = existing ?? store.draftNewChat(undefined);
    const artifact: Artifact = { id: newId(), name: draft.name.trim() || 'Untitled', content: draft.content, scope: 'always' };
    await store.commitConversation({ ...target, artifacts: [...(target.artifacts ?? []), artifact] });
    if (!existing) store.openChat(target.id);
    store.patchArtifactPanel({ selectedId: artifact.id, draft: undefined });
  }

  async function createContainer(fromArtifact?: string): Promise<void> {
    const existing = onScreen();
    if (fromArtifact && !artifactOf(existing, fromArtifact)) return;
    const target = existing ?? store.draftNewChat(undefined);
    const id = newId();
    await store.commitConversation(records.createContainer(target, id, fromArtifact));
    if (!existing) store.openChat(target.id);
    store.patchArtifactPanel({ renaming: { id, text: records.NEW_CONTAINER_NAME } });
  }

  /** Commits only when the container is still there. */
  const withContainer = (id: string, edit: (chat: Conversation) => Conversation) =>
    change((chat) => (records.containerOf(chat, id) ? edit(chat) : chat));
  const withArtifact = (id: string, edit: (chat: Conversation) => Conversation) =>
    change((chat) => (artifactOf(chat, id) ? edit(chat) : chat));

  async function shareToWorkspaceShelf(artifactIds: readonly string[]): Promise<boolean> {
    const chat = onScreen();
    let folder = workspaceOf(store, chat);
    if (!chat || !folder) return false;
    for (const id of artifactIds) folder = records.shareToWorkspaceShelf(chat, folder, id, now()) ?? folder;
    const shared = folder;
    await store.commitFolders(store.state.folders.map((f) => (f.id === shared.id ? shared : f)));
    return true;
  }

  async function promote(id: string): Promise<void> {
    const chat = onScreen();
    if (!chat) return;
    const library = ensureLibraryChat(store.state.conversations, store.state.settings.model, now());
    const moved = records.promoteToShelf(chat, library, id, now());
    if (!moved) return;
    await store.commitConversation(moved.library);
    await store.commitConversation(moved.chat);
  }

  const analysis = createArtifactAnalysis(store, deps);

  return {
    ...analysis,
    saveDraft,
    createContainer,
    promote,
    deleteArtifact: (id: string) => change((chat) => removeArtifacts(chat, [id], now())),
    setKind: (id: string, kind: string) => withArtifact(id, (chat) => records.setArtifactKind(chat, id, kind)),
    cycleMode: (id: string) => withArtifact(id, (chat) => records.cycleArtifactMode(chat, id)),
    renameContainer: (id: string, name: string) => withContainer(id, (chat) => records.renameContainer(chat, id, name)),
    toggleContainer: (id: string) => withContainer(id, (chat) => records.toggleContainerFolded(chat, id)),
    deleteContainer: (id: string) => withContainer(id, (chat) => records.deleteContainer(chat, id)),
    setContainerMode: (id: string, mode: ArtifactMode) => withContainer(id, (chat) => records.setContainerMode(chat, id, mode)),
    /** Into a container, or out of every container without one. */
    moveArtifact: (artifactId: string, containerId: string | undefined) =>
      withArtifact(artifactId, (chat) => (containerId && !records.containerOf(chat, containerId) ? chat : records.moveToContainer(chat, artifactId, containerId))),

    async shareArtifact(id: string): Promise<void> {
      if (!artifactOf(onScreen(), id)) return;
      if (await shareToWorkspaceShelf([id])) store.flashNotice(SHARED_NOTICE);
    },

    async sendBundleToShelf(containerId: string): Promise<void> {
      const members = records.containerMembers(onScreen(), containerId);
      if (members.length && (await shareToWorkspaceShelf(members.map((m) => m.id)))) store.flashNotice(BUNDLE_SENT_NOTICE);
    },

    /** A new dual chat in the default workspace holding a copy of the artifact, first in the list and opened. */
    async startProcessChat(id: string): Promise<void> {
      const source = onScreen();
      const artifact = artifactOf(source, id);
      if (!artifact) return;
      const fresh = store.startNewChat('dual');
      await store.commitConversation(records.asProcessChat(fresh, artifact, source?.id ?? '', now(), newId()));
    },

    /** Copies an artifact of any chat into the target chat (a drop on a sidebar row, the row menu's "Use in"). */
    async copyArtifactToChat(artifactId: string, targetId: string): Promise<void> {
      const source = store.state.conversations.find((c) => artifactOf(c, artifactId));
      const artifact = artifactOf(source, artifactId);
      const target = chatById(targetId);
      if (!source || !artifact || !target || target.id === source.id) return;
      const copied = records.copyArtifactToChat(artifact, source.id, target, now(), newId);
      await store.patchConversation(target.id, { artifacts: copied.artifacts });
      store.flashNotice(copiedNotice(artifact.name, target));
    },

    downloadArtifact(id: string): void {
      const artifact = artifactOf(onScreen(), id);
      if (artifact) download(records.safeFileName(artifact.name, '.md'), artifact.content);
    },

    downloadAll(): void {
      const chat = onScreen();
      const all = artifactsOf(chat?.artifacts);
      if (chat && all.length) download(records.downloadAllName(chat), records.documentsText(all, true));
    },

    exportContainer(id: string): void {
      const chat = onScreen();
      const file = chat && records.containerExport(chat, id);
      if (file) download(file.fileName, file.text);
    },
  };
}

export type PanelActions = ReturnType<typeof createPanelActions>;

const bound = new WeakMap<FrameStore, PanelActions>();

/** The window's panel actions, calling the providers through its own model calls. */
export function panelActionsOf(store: FrameStore): PanelActions {
  let actions = bound.get(store);
  if (!actions) {
    actions = createPanelActions(store, { streamChatCompletion });
    bound.set(store, actions);
  }
  return actions;
}
