import { PlacedMenu } from '../ui/PlacedMenu';
import type { FrameStore } from '../store/frame-store';
import type { MenuAnchor } from '../common/menu-placement';
import type { Conversation } from '../storage/records';
import type { ArtifactMode } from '../storage/artifact-rules';
import { containerMembers } from '../store/artifact-actions';
import { panelActionsOf, workspaceOf } from './panel-actions';

type Container = NonNullable<Conversation['artifactContainers']>[number];

const SET_ALL: [ArtifactMode, string][] = [
  ['full', '📌 All Full'],
  ['advanced', '🧠 All Advanced'],
  ['indexed', '🗂 All Indexed'],
  ['off', '○ All Off'],
];

export const docs = (n: number) => `${n} doc${n === 1 ? '' : 's'}`;

/** A container's "⋯": the mode of all its members, analysis, sharing, export, rename and delete. */
export function BundleMenu({ store, chat, container, anchor }: { store: FrameStore; chat: Conversation; container: Container; anchor: MenuAnchor }) {
  const actions = panelActionsOf(store);
  const close = () => store.closeMenu();
  const run = (action: () => void) => () => {
    close();
    action();
  };
  const count = containerMembers(chat, container.id).length;
  const inWorkspace = workspaceOf(store, chat) !== undefined;
  return (
    <PlacedMenu anchor={anchor} onClose={close} className="bundle-menu" label="Bundle actions">
      <div className="row-menu-head">
        <div className="row-menu-title">📦 {container.name}</div>
        <div>{docs(count)} — set the whole bundle:</div>
      </div>
      {SET_ALL.map(([mode, label]) => (
        <button key={mode} type="button" role="menuitem" onClick={run(() => void actions.setContainerMode(container.id, mode))}>
          {label}
        </button>
      ))}
      <hr />
      <button type="button" role="menuitem" onClick={run(() => void actions.analyzeArtifact({ kind: 'container', id: container.id }))}>
        ✦ Analyze bundle
      </button>
      {inWorkspace && (
        <button type="button" role="menuitem" onClick={run(() => void actions.sendBundleToShelf(container.id))}>
          👥 Send bundle to group
        </button>
      )}
      <button type="button" role="menuitem" onClick={run(() => actions.exportContainer(container.id))}>
        ⤓ Download bundle
      </button>
      <button type="button" role="menuitem" onClick={run(() => store.patchArtifactPanel({ renaming: { id: container.id, text: container.name } }))}>
        ✎ Rename
      </button>
      <hr />
      <button type="button" role="menuitem" className="danger" onClick={run(() => void actions.deleteContainer(container.id))}>
        🗑 Delete container <span className="dim">(keeps docs)</span>
      </button>
    </PlacedMenu>
  );
}
