import type { FrameStore } from '../store/frame-store';
import type { Conversation } from '../storage/records';
import { artifactsOf } from '../storage/artifact-rules';
import { toggleGroupArtifact, unshareArtifact } from './workspace-shelf';

/** The workspace's shared library, each document off for this chat until switched on. */
export function WorkspaceGroup({ store, chat }: { store: FrameStore; chat: Conversation | undefined }) {
  const folder = chat?.folderId ? store.state.folders.find((f) => f.id === chat.folderId) : undefined;
  const shared = artifactsOf(folder?.sharedArtifacts);
  if (!chat || !folder || !shared.length) return null;
  const collapsed = store.state.artifactPanel.groupCollapsed;
  const on = new Set(chat.groupArtifactsOn ?? []);

  const toggle = (id: string) => {
    const current = store.state.conversations.find((c) => c.id === chat.id);
    if (current) void store.commitConversation(toggleGroupArtifact(current, id));
  };
  const unshare = (id: string) => {
    const at = Date.now();
    void store.commitFolders(store.state.folders.map((f) => (f.id === folder.id ? unshareArtifact(f, id, at) : f)));
  };
  const select = (id: string) => {
    store.patchArtifactPanel({ selectedId: id });
    store.setSidePanel('artifacts');
  };

  return (
    <div className="artifact-group">
      <button type="button" className="artifact-section-head" aria-expanded={!collapsed} onClick={() => store.patchArtifactPanel({ groupCollapsed: !collapsed })}>
        👥 Group: {folder.name} — shared library ({shared.length}); off until you turn one on
      </button>
      {!collapsed &&
        shared.map((a) => {
          const isOn = on.has(a.id);
          return (
            <div key={a.id} className={`artifact-row${isOn ? '' : ' dim'}`} data-shared={a.id}>
              <button type="button" className="artifact-name" onClick={() => select(a.id)}>
                {a.name}
              </button>
              <button
                type="button"
                className="artifact-mode"
                title={isOn ? 'On for this chat — click to stop sending it here.' : 'Off for this chat — click to send it in this chat.'}
                onClick={() => toggle(a.id)}
              >
                {isOn ? '● On' : '○ Off'}
              </button>
              <button type="button" title="Remove from the workspace library (un-share)" onClick={() => unshare(a.id)}>
                <span aria-hidden="true">✕</span>
              </button>
            </div>
          );
        })}
    </div>
  );
}
