import { useRef, useState } from 'react';
import type { FrameStore } from '../app/state/frame-store';
import { useFrame } from '../app/state/use-frame';
import { Md } from '../app/ui/markdown';
import { newId } from '../common/ids';
import { shelfDocuments, type ShelfDocument } from './library-chat';
import { findPdfReaderModel, PDF_READER_MODELS, readerModelOption } from './pdf-models';
import { addToShelf, digestPdfToLibrary } from './shelf-actions';
import { compactSize, wordsAndTokens } from './text-measure';
import './library.css';

const preview = (text: string) => text.replace(/\s+/g, ' ').trim().slice(0, 90);

function PdfPanel({ store, onDone, onClose }: { store: FrameStore; onDone: (id: string) => void; onClose: () => void }) {
  const [progress, setProgress] = useState('');
  const [modelId, setModelId] = useState(PDF_READER_MODELS[0].id);
  const [running, setRunning] = useState<AbortController | null>(null);
  const picker = useRef<HTMLInputElement>(null);

  const start = async (file: File | undefined) => {
    if (picker.current) picker.current.value = '';
    if (!file) return;
    const controller = new AbortController();
    setRunning(controller);
    const id = await digestPdfToLibrary(store, file, modelId, setProgress, controller.signal);
    setRunning(null);
    if (id) onDone(id);
  };

  return (
    <div className="library-pdf">
      <p>PDF → Markdown. A PDF with a real text layer is extracted directly and costs nothing; scanned pages go to the vision model below.</p>
      <label className={`library-file${running ? ' disabled' : ''}`}>
        {progress || '⇪ Choose a PDF…'}
        <input ref={picker} type="file" accept="application/pdf,.pdf" disabled={running !== null} onChange={(e) => void start(e.target.files?.[0])} hidden />
      </label>
      <select value={modelId} disabled={running !== null} title={findPdfReaderModel(modelId)?.note} onChange={(e) => setModelId(e.target.value)}>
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
        <button type="button" onClick={onClose}>
          Cancel
        </button>
      )}
    </div>
  );
}

function DraftEditor({ onSave, onCancel }: { onSave: (name: string, content: string) => void; onCancel: () => void }) {
  const [name, setName] = useState('');
  const [content, setContent] = useState('');
  return (
    <div className="library-draft">
      <input placeholder="Artifact name" value={name} onChange={(e) => setName(e.target.value)} />
      <textarea placeholder="Paste or type the content — saved straight to the Library, no AI cost." value={content} onChange={(e) => setContent(e.target.value)} />
      <div className="library-measure">{wordsAndTokens(content)}</div>
      <button type="button" disabled={content.trim() === ''} onClick={() => onSave(name.trim() || 'Untitled', content)}>
        Save artifact
      </button>
      <button type="button" onClick={onCancel}>
        Cancel
      </button>
    </div>
  );
}

function ShelfRow({ doc, selected, onSelect }: { doc: ShelfDocument; selected: boolean; onSelect: () => void }) {
  return (
    <button type="button" className={`library-row${selected ? ' selected' : ''}${doc.disabled ? ' off' : ''}`} data-doc={doc.id} onClick={onSelect}>
      <span className="library-row-name">{doc.name}</span>
      <span className="library-row-meta">
        {doc.kind ? `${doc.kind} · ` : ''}
        {doc.scope === 'ondemand' ? 'indexed' : 'always'} · {compactSize(doc.content)}
      </span>
      <span className="library-row-preview">{preview(doc.content)}</span>
    </button>
  );
}

/** The artifacts page: the Library shelf, adding documents and converting PDFs, and one document in detail. */
export function LibraryPage({ store }: { store: FrameStore }) {
  const state = useFrame(store);
  const library = state.conversations.find((c) => c.library);
  const docs = shelfDocuments(library);
  const [selected, setSelected] = useState<string | undefined>();
  const [panel, setPanel] = useState<'draft' | 'pdf' | null>(null);
  const shown = docs.find((d) => d.id === selected);

  return (
    <div className="library-page" data-view="artifacts">
      <div className="library-left">
        <div className="library-toolbar">
          <button type="button" onClick={() => setPanel('draft')}>
            ＋ New artifact
          </button>
          <button
            type="button"
            title="Turn a PDF into a Markdown artifact. PDFs with real text are extracted free; scanned pages are transcribed by a cheap vision model."
            onClick={() => setPanel((p) => (p === 'pdf' ? null : 'pdf'))}
          >
            ⇄ Convert artifact
          </button>
        </div>
        {panel === 'draft' && (
          <DraftEditor
            onCancel={() => setPanel(null)}
            onSave={(name, content) => {
              const id = newId();
              void addToShelf(store, { id, name, content, scope: 'ondemand' }).then(() => setSelected(id));
              setPanel(null);
            }}
          />
        )}
        {panel === 'pdf' && <PdfPanel store={store} onDone={setSelected} onClose={() => setPanel(null)} />}
        <section className="library-shelf">
          <h3>
            📚 Shelf · {docs.length} permanent
          </h3>
          {docs.length === 0 ? (
            <p className="library-empty">
              Nothing on the shelf yet. Shelf documents are permanent and reusable in any chat — write one with ＋ New artifact, convert a PDF, or drag one up from a chat below.
            </p>
          ) : (
            docs.map((d) => <ShelfRow key={d.id} doc={d} selected={d.id === selected} onSelect={() => setSelected(d.id)} />)
          )}
        </section>
      </div>
      <div className="library-detail">
        {shown ? (
          <>
            <h2>{shown.name}</h2>
            <div className="library-meta">
              {library?.title || 'Untitled'}
              {shown.kind ? ` · ${shown.kind}` : ''}
              {shown.scope === 'ondemand' ? ' · on-demand' : ' · always sent'} · {wordsAndTokens(shown.content)}
            </div>
            <div className="library-content">
              <Md text={shown.content} />
            </div>
          </>
        ) : (
          <div className="library-empty">
            <p>Pick an artifact.</p>
            <p>Everything the models have saved, across every chat.</p>
          </div>
        )}
      </div>
    </div>
  );
}
