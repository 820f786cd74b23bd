import type { FrameStore } from '../store/frame-store';
import { anchorOf } from '../ui/PlacedMenu';
import { useFrame } from '../store/use-frame';
import { loadedIds } from '../chat/generation/reference-documents';
import { compactSize, wordsAndTokens } from '../common/text-measure';
import type { Conversation } from '../storage/records';
import { artifactKind } from '../chat/artifacts/kinds';
import { artifactMode, type Artifact, type ArtifactMode } from '../storage/artifact-rules';
import { startArtifactDrag } from '../ui/drag-data';
import { panelActionsOf } from './panel-actions';
import { RowMenu } from './RowMenu';

export const MODE_CHIPS: Record<ArtifactMode, string> = { full: '📌 Full', advanced: '🧠 Advanced', indexed: '🗂 Indexed', off: '○ Off' };
export const LOADED_CHIP = '🔎 Loaded';

const MODE_TIPS: Record<ArtifactMode, string> = {
  full: 'Full — sent in full every turn. Click → Advanced.',
  advanced: 'Advanced — a generated ~25% synopsis card is sent as its index (model can answer without recalling). Click → Indexed.',
  indexed: 'Indexed — only a one-line stub is sent until the model recalls it. Click → Off.',
  off: 'Off — kept, not sent to the model. Click → Full.',
};
const LOADED_TIPS: Partial<Record<ArtifactMode, string>> = {
  advanced: 'Advanced — currently loaded by a recall. Click → Indexed.',
  indexed: 'Indexed — currently loaded by a recall. Click → Off.',
};

export const rowMenuId = (id: string) => `artifact:${id}`;

/** "<kind label> — <name>" (or the name), then the words-and-tokens text. */
export function rowTitle(a: Artifact): string {
  const kind = artifactKind(a.kind);
  return `${kind ? `${kind.label} — ${a.name}` : a.name}\n${wordsAndTokens(a.content)}`;
}

/** One artifact of the chat on screen: drag grip, name, size, held edits, mode chip, promotion and its menu. */
export function ArtifactRow({ store, chat, artifact: a, selected }: { store: FrameStore; chat: Conversation; artifact: Artifact; selected: boolean }) {
  const state = useFrame(store);
  const actions = panelActionsOf(store);
  const mode = artifactMode(a);
  const loaded = (mode === 'advanced' || mode === 'indexed') && loadedIds(chat, []).has(a.id);
  const held = a.pending?.length ?? 0;
  const icon = artifactKind(a.kind)?.icon;
  const menuId = rowMenuId(a.id);
  return (
    <div
      className={`artifact-row${selected ? ' selected' : ''}${a.disabled ? ' off' : ''}`}
      data-artifact={a.id}
      draggable
      onDragStart={(e) => {
        startArtifactDrag(e, a.id);
        store.patchArtifactPanel({ drag: { artifactId: a.id } });
      }}
      onDragEnd={() => store.patchArtifactPanel({ drag: undefined, dropTarget: undefined })}
    >
      <span className="artifact-grip" title="Drag onto a container header to move it, or onto a sidebar chat to copy it">
        ⠿
      </span>
      <button type="button" className="artifact-name" title={rowTitle(a)} onClick={() => store.patchArtifactPanel({ selectedId: a.id })}>
        {icon ? `${icon} ` : ''}
        {a.name}
      </button>
      <span className="artifact-size">{compactSize(a.content)}</span>
      {held > 0 && (
        <span className="artifact-merging" title={`Parallel edits held (${held}) — the next reply will merge them into one master version.`}>
          ⑂ merging {held}
        </span>
      )}
      <button type="button" className="artifact-mode" title={(loaded && LOADED_TIPS[mode]) || MODE_TIPS[mode]} onClick={() => void actions.cycleMode(a.id)}>
        {loaded ? LOADED_CHIP : MODE_CHIPS[mode]}
      </button>
      <button
        type="button"
        title="Promote to the shelf — makes it permanent and reusable in any chat. This chat keeps it, unchanged."
        onClick={() => void actions.promote(a.id)}
      >
        <span aria-hidden="true">⬆</span>
      </button>
      <button type="button" className="artifact-more" title="More…" onClick={(e) => store.toggleMenu(menuId, anchorOf(e.currentTarget))}>
        <span aria-hidden="true">⋯</span>
      </button>
      {state.openMenu?.id === menuId && <RowMenu store={store} chat={chat} artifact={a} anchor={state.openMenu.anchor} />}
    </div>
  );
}
