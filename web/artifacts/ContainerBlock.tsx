import { anchorOf } from '../ui/PlacedMenu';
import type { FrameStore } from '../store/frame-store';
import { useFrame } from '../store/use-frame';
import type { Conversation } from '../storage/records';
import { artifactMode, type Artifact } from '../storage/artifact-rules';
import { containerMembers } from '../store/artifact-actions';
import { ArtifactRow } from './ArtifactRow';
import { BundleMenu, docs } from './BundleMenu';
import { dropZone } from './drop-zone';
import { panelActionsOf } from './panel-actions';

type Container = NonNullable<Conversation['artifactContainers']>[number];

/** "📦 <name> · <n> docs" plus the non-zero counts of full, advanced and indexed members. */
export function containerLabel(name: string, members: readonly Artifact[]): string {
  const count = (mode: string) => members.filter((m) => artifactMode(m) === mode).length;
  const marks = [
    [count('full'), '📌'],
    [count('advanced'), '🧠'],
    [count('indexed'), '🗂'],
  ]
    .filter(([n]) => n)
    .map(([n, mark]) => `${n} ${mark}`);
  return `📦 ${name} · ${docs(members.length)}${marks.length ? ` · ${marks.join(' ')}` : ''}`;
}

export const bundleMenuId = (id: string) => `bundle:${id}`;

/** A container: its header (a drop target), the rename field, its bundle menu and, unfolded, its members. */
export function ContainerBlock({ store, chat, container, selectedId }: { store: FrameStore; chat: Conversation; container: Container; selectedId?: string }) {
  const state = useFrame(store);
  const actions = panelActionsOf(store);
  const members = containerMembers(chat, container.id);
  const renaming = state.artifactPanel.renaming?.id === container.id ? state.artifactPanel.renaming : undefined;
  const drop = dropZone(store, `container:${container.id}`, (id) => void actions.moveArtifact(id, container.id));
  const menuId = bundleMenuId(container.id);
  const finishRename = (save: boolean) => {
    const now = store.state.artifactPanel.renaming;
    if (now?.id !== container.id) return;
    store.patchArtifactPanel({ renaming: undefined });
    if (save) void actions.renameContainer(container.id, now.text);
  };
  return (
    <div className="artifact-container" data-container={container.id}>
      <div className={`artifact-container-head${drop.hovered ? ' drop-hover' : ''}`} {...drop.handlers}>
        <button type="button" className="artifact-caret" title={container.collapsed ? 'Expand' : 'Collapse'} onClick={() => void actions.toggleContainer(container.id)}>
          <span aria-hidden="true">{container.collapsed ? '▶' : '▼'}</span>
        </button>
        {renaming ? (
          <input
            className="artifact-container-rename"
            aria-label="Container name"
            autoFocus
            value={renaming.text}
            onChange={(e) => store.patchArtifactPanel({ renaming: { id: container.id, text: e.target.value } })}
            onBlur={() => finishRename(true)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') finishRename(true);
              if (e.key === 'Escape') finishRename(false);
            }}
          />
        ) : (
          <button type="button" className="artifact-container-name" onClick={() => void actions.toggleContainer(container.id)}>
            {containerLabel(container.name, members)}
          </button>
        )}
        <button type="button" className="artifact-more" title="Bundle actions…" onClick={(e) => store.toggleMenu(menuId, anchorOf(e.currentTarget))}>
          <span aria-hidden="true">⋯</span>
        </button>
        {state.openMenu?.id === menuId && <BundleMenu store={store} chat={chat} container={container} anchor={state.openMenu.anchor} />}
      </div>
      {!container.collapsed &&
        (members.length ? (
          members.map((a) => <ArtifactRow key={a.id} store={store} chat={chat} artifact={a} selected={a.id === selectedId} />)
        ) : (
          <div className="artifact-container-empty">Empty — drag a doc here, or use a row's ⋯ → Container.</div>
        ))}
    </div>
  );
}

/** The artifacts outside every container, headed "Ungrouped" when containers exist; with none loose, a row to drop them out. */
export function LooseArtifacts({ store, chat, loose, selectedId }: { store: FrameStore; chat: Conversation; loose: readonly Artifact[]; selectedId?: string }) {
  useFrame(store);
  const drop = dropZone(store, 'ungrouped', (id) => void panelActionsOf(store).moveArtifact(id, undefined));
  const grouped = (chat.artifactContainers ?? []).length > 0;
  const rows = loose.map((a) => <ArtifactRow key={a.id} store={store} chat={chat} artifact={a} selected={a.id === selectedId} />);
  if (!grouped) return <>{rows}</>;
  if (!loose.length)
    return (
      <div className={`artifact-drop-row${drop.hovered ? ' drop-hover' : ''}`} {...drop.handlers}>
        Ungrouped <span className="dim">— drop here to remove from a container</span>
      </div>
    );
  return (
    <>
      <div className={`artifact-ungrouped-head${drop.hovered ? ' drop-hover' : ''}`} {...drop.handlers}>
        Ungrouped
      </div>
      {rows}
    </>
  );
}
