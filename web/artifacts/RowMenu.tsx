import type { ReactNode } from 'react';
import { PlacedMenu } from '../ui/PlacedMenu';
import type { FrameStore } from '../store/frame-store';
import type { MenuAnchor } from '../common/menu-placement';
import { isSystemChat } from '../store/views';
import type { Conversation } from '../storage/records';
import { ARTIFACT_KINDS } from '../chat/artifacts/kinds';
import type { Artifact } from '../storage/artifact-rules';
import { openAgentEditor } from './AgentEditor';
import { panelActionsOf, workspaceOf } from './panel-actions';

const NEW_CONTAINER = '__new__';
const NEW_CHAT = '__new__';

/** The chats an artifact can be copied into: every other chat that is neither a system chat nor archived. */
export const useInTargets = (chats: readonly Conversation[], from: Conversation) => chats.filter((c) => c.id !== from.id && !isSystemChat(c) && !c.archived);

/** The "⋯" menu of an artifact row. */
export function RowMenu({ store, chat, artifact: a, anchor }: { store: FrameStore; chat: Conversation; artifact: Artifact; anchor: MenuAnchor }) {
  const actions = panelActionsOf(store);
  const close = () => store.closeMenu();
  const run = (action: () => void) => () => {
    close();
    action();
  };
  const inWorkspace = workspaceOf(store, chat) !== undefined;
  const select = (label: string, value: string, onChange: (value: string) => void, options: ReactNode) => (
    <label className="row-menu-select">
      {label}
      <select
        value={value}
        onChange={(e) => {
          close();
          onChange(e.target.value);
        }}
      >
        {options}
      </select>
    </label>
  );
  return (
    <PlacedMenu anchor={anchor} onClose={close} className="artifact-row-menu" label="Artifact actions">
      <button type="button" role="menuitem" onClick={run(() => void actions.analyzeArtifact({ kind: 'artifact', id: a.id }))}>
        ✦ Analyze
      </button>
      <button type="button" role="menuitem" onClick={run(() => store.patchArtifactPanel({ selectedId: a.id, editing: { id: a.id, text: a.content } }))}>
        ✎ Edit
      </button>
      <button type="button" role="menuitem" onClick={run(() => openAgentEditor(store, a.id))}>
        🤖 Edit with agent
      </button>
      {select('🏷 Type', a.kind ?? '', (kind) => void actions.setKind(a.id, kind), (
        <>
          <option value="">— none —</option>
          {ARTIFACT_KINDS.map((k) => (
            <option key={k.key} value={k.key}>
              {k.icon} {k.label}
            </option>
          ))}
        </>
      ))}
      {select('📦 Container', a.container ?? '', (id) => void (id === NEW_CONTAINER ? actions.createContainer(a.id) : actions.moveArtifact(a.id, id || undefined)), (
        <>
          <option value="">— Ungrouped —</option>
          {(chat.artifactContainers ?? []).map((c) => (
            <option key={c.id} value={c.id}>
              {c.name}
            </option>
          ))}
          <option value={NEW_CONTAINER}>＋ New container…</option>
        </>
      ))}
      {select('↗ Use in', '', (id) => void (id === NEW_CHAT ? actions.startProcessChat(a.id) : id && actions.copyArtifactToChat(a.id, id)), (
        <>
          <option value="">— chat —</option>
          <option value={NEW_CHAT}>＋ New chat</option>
          {useInTargets(store.state.conversations, chat).map((c) => (
            <option key={c.id} value={c.id}>
              {c.title || 'Untitled'}
            </option>
          ))}
        </>
      ))}
      {inWorkspace && !a.compiled && (
        <button type="button" role="menuitem" onClick={run(() => void actions.shareArtifact(a.id))}>
          👥 Send to group
        </button>
      )}
      <button type="button" role="menuitem" onClick={run(() => actions.downloadArtifact(a.id))}>
        ⤓ Download
      </button>
      <button type="button" role="menuitem" className="danger" onClick={run(() => void actions.deleteArtifact(a.id))}>
        🗑 Delete
      </button>
    </PlacedMenu>
  );
}
