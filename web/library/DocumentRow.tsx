import type { FrameStore } from '../store/frame-store';
import { useFrame } from '../store/use-frame';
import { anchorOf, PlacedMenu } from '../ui/PlacedMenu';
import { safeFileName } from '../store/artifact-actions';
import type { Artifact } from '../storage/artifact-rules';
import { formatCount } from '../common/format';
import { downloadText } from '../ui/reader-rules';
import { dragSource, type DragKind } from './page-drag';
import { deleteChatArtifact } from './shelf-actions';
import { rowMeta, rowPreview } from './shelf-records';
import { countWords, wordsAndTokens } from '../common/text-measure';

const MARKDOWN = 'text/markdown;charset=utf-8';

/** Asks before the artifact goes for good, then deletes it. */
export function askDeleteArtifact(store: FrameStore, chatId: string, doc: Artifact): void {
  if (window.confirm(`Delete “${doc.name}” (${formatCount(countWords(doc.content))} words)? This cannot be undone.`)) {
    void deleteChatArtifact(store, chatId, doc.id);
  }
}

interface Props {
  store: FrameStore;
  chatId: string;
  doc: Artifact;
  kind: DragKind;
  /** Shelf rows: attached to the picked chat. */
  attached?: boolean;
  /** Shelf rows: the number of chats that attach it. */
  useCount?: number;
}

/** A shelf or chat row: name, menu, meta line and preview; a click shows it in detail. */
export function DocumentRow({ store, chatId, doc, kind, attached = false, useCount = 0 }: Props) {
  const state = useFrame(store);
  const shown = state.artifactsPage.selected;
  const selected = shown?.chatId === chatId && shown.artifactId === doc.id;
  const menuId = `doc:${doc.id}`;
  const classes = ['library-row', selected ? 'selected' : '', doc.disabled ? 'off' : '', attached ? 'attached' : ''].filter(Boolean).join(' ');
  const act = (action: () => void) => () => {
    store.closeMenu();
    action();
  };
  return (
    <div
      className={classes}
      data-doc={doc.id}
      {...dragSource(store, kind, doc.id, chatId)}
      onClick={() => store.patchArtifactsPage({ selected: { chatId, artifactId: doc.id } })}
    >
      <div className="library-row-head">
        <span className="library-row-name">
          {attached ? '✓ ' : ''}
          {doc.name}
        </span>
        <button
          type="button"
          className="row-menu-btn"
          title="More…"
          onClick={(e) => {
            e.stopPropagation();
            store.toggleMenu(menuId, anchorOf(e.currentTarget));
          }}
        >
          <span aria-hidden="true">⋯</span>
        </button>
      </div>
      <span className="library-row-meta">{rowMeta(doc, useCount)}</span>
      <span className="library-row-preview">{rowPreview(doc.content)}</span>
      {state.openMenu?.id === menuId && (
        <PlacedMenu anchor={state.openMenu.anchor} onClose={() => store.closeMenu()} label="Artifact actions">
          <div className="row-menu-head">
            <div className="row-menu-title">{doc.name}</div>
            <div>{wordsAndTokens(doc.content)}</div>
          </div>
          <button type="button" role="menuitem" onClick={act(() => downloadText(safeFileName(doc.name, '.md'), doc.content, MARKDOWN))}>
            ⤓ Download
          </button>
          <button type="button" role="menuitem" className="danger" onClick={act(() => askDeleteArtifact(store, chatId, doc))}>
            🗑 Delete
          </button>
        </PlacedMenu>
      )}
    </div>
  );
}
