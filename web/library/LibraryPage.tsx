import type { FrameStore } from '../store/frame-store';
import { useFrame } from '../store/use-frame';
import { newId } from '../common/ids';
import { NameItButton } from '../chat/naming/NameItButton';
import { libraryArtifacts } from '../storage/artifact-rules';
import { DocumentDetail } from './DocumentDetail';
import { findPdfReaderModel, PDF_READER_MODELS, readerModelOption } from './pdf-models';
import { addToShelf, importPdf } from './shelf-actions';
import { ShelfZones } from './ShelfZones';
import { wordsAndTokens } from '../common/text-measure';
import './library.css';

function PdfPanel({ store }: { store: FrameStore }) {
  const page = useFrame(store).artifactsPage;
  const running = page.pdfAbort;
  const modelId = page.pdfModel ?? PDF_READER_MODELS[0].id;
  return (
    <div className="library-pdf">
      <p>PDF → Markdown. A PDF with a real text layer is extracted directly and costs nothing; scanned pages go to the vision model below.</p>
      <label className={`library-file${running ? ' disabled' : ''}`}>
        {page.pdfProgress || '⇪ Choose a PDF…'}
        <input
          type="file"
          accept="application/pdf,.pdf"
          disabled={running !== undefined}
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = '';
            if (file) void importPdf(store, file, modelId);
          }}
          hidden
        />
      </label>
      <select value={modelId} disabled={running !== undefined} title={findPdfReaderModel(modelId)?.note} onChange={(e) => store.patchArtifactsPage({ pdfModel: e.target.value })}>
        {PDF_READER_MODELS.map((m) => (
          <option key={m.id} value={m.id}>
            {readerModelOption(m)}
          </option>
        ))}
      </select>
      {running ? (
        <button type="button" onClick={() => running.abort()}>
          Cancel import
        </button>
      ) : (
        <button type="button" onClick={() => store.patchArtifactsPage({ pdfOpen: false })}>
          Cancel
        </button>
      )}
    </div>
  );
}

function DraftEditor({ store }: { store: FrameStore }) {
  const state = useFrame(store);
  const draft = state.artifactsPage.draft;
  if (!draft) return null;
  const patch = (fields: Partial<typeof draft>) => store.patchArtifactsPage({ draft: { ...draft, ...fields } });
  return (
    <div className="library-draft">
      <input placeholder="Artifact name" value={draft.name} onChange={(e) => patch({ name: e.target.value })} />
      <NameItButton
        store={store}
        content={draft.content}
        name={draft.name}
        existingNames={libraryArtifacts(state.conversations).map((d) => d.name)}
        onNamed={(name) => {
          // The draft may have changed while the model read it; only the name is set.
          const current = store.state.artifactsPage.draft;
          if (current) store.patchArtifactsPage({ draft: { ...current, name } });
        }}
      />
      <textarea placeholder="Paste or type the content — saved straight to the Library, no AI cost." value={draft.content} onChange={(e) => patch({ content: e.target.value })} />
      <div className="library-measure">{wordsAndTokens(draft.content)}</div>
      <button
        type="button"
        disabled={draft.content.trim() === ''}
        onClick={() => {
          store.patchArtifactsPage({ draft: undefined });
          void addToShelf(store, { id: newId(), name: draft.name.trim() || 'Untitled', content: draft.content, scope: 'ondemand' });
        }}
      >
        Save artifact
      </button>
      <button type="button" onClick={() => store.patchArtifactsPage({ draft: undefined })}>
        Cancel
      </button>
    </div>
  );
}

/** The artifacts page: the shelf and the picked chat's documents on the left, one document in detail on the right. */
export function LibraryPage({ store }: { store: FrameStore }) {
  const page = useFrame(store).artifactsPage;
  return (
    <div className="library-page" data-view="artifacts">
      <div className="library-left">
        <div className="library-toolbar">
          <button type="button" onClick={() => store.patchArtifactsPage({ draft: { name: '', content: '' }, pdfOpen: false })}>
            ＋ New artifact
          </button>
          <button
            type="button"
            title="Turn a PDF into a Markdown artifact. PDFs with real text are extracted free; scanned pages are transcribed by a cheap vision model."
            onClick={() => store.patchArtifactsPage({ pdfOpen: !page.pdfOpen, draft: undefined })}
          >
            ⇄ Convert artifact
          </button>
        </div>
        <DraftEditor store={store} />
        {(page.pdfOpen || page.pdfAbort) && <PdfPanel store={store} />}
        <ShelfZones store={store} />
      </div>
      <div className="library-detail">
        <DocumentDetail store={store} />
      </div>
    </div>
  );
}
