import type { FrameStore } from '../store/frame-store';
import type { DocumentDraft } from '../store/artifact-views';
import { wordsAndTokens } from '../common/text-measure';
import { NameItButton } from '../chat/naming/NameItButton';
import { panelActionsOf } from './panel-actions';

/** The new-artifact editor: saved straight into the chat's artifacts, no model involved. */
export function DraftEditor({ store, draft, names }: { store: FrameStore; draft: DocumentDraft; names: readonly string[] }) {
  const edit = (patch: Partial<DocumentDraft>) => store.patchArtifactPanel({ draft: { ...draft, ...patch } });
  return (
    <div className="artifacts-draft">
      <div className="artifacts-draft-name">
        <input placeholder="Artifact name" value={draft.name} onChange={(e) => edit({ name: e.target.value })} />
        <NameItButton store={store} content={draft.content} name={draft.name} existingNames={names} onNamed={(name) => edit({ name })} />
      </div>
      <textarea
        placeholder="Paste or type the content — saved straight to the artifacts section, no AI cost."
        value={draft.content}
        onChange={(e) => edit({ content: e.target.value })}
      />
      <div className="artifacts-measure">{wordsAndTokens(draft.content)}</div>
      <div className="artifacts-draft-actions">
        <button type="button" disabled={draft.content.trim() === ''} onClick={() => void panelActionsOf(store).saveDraft()}>
          Save artifact
        </button>
        <button type="button" onClick={() => store.patchArtifactPanel({ draft: undefined })}>
          Cancel
        </button>
      </div>
    </div>
  );
}
