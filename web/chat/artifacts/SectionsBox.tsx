import type { FrameStore } from '../../store/frame-store';
import { estimateTokens } from '../../common/text-measure';
import { formatCount } from '../../common/format';
import type { Conversation } from '../../storage/records';
import { splitSections, type DocumentTools } from './document-tools';
import type { Artifact } from '../../storage/artifact-rules';
import { usePanelTools } from './panel-tools';
import { plural } from '../../store/chat-lists';

export const NO_HEADINGS_TEXT = 'This document has no headings to split on. Re-digest the PDF on build 688 or later — the extractor rebuilds headings from the page layout.';

export interface SectionsBoxProps {
  store: FrameStore;
  /** The chat that holds the document (the Library chat for a shelf document). */
  chatId: string;
  artifact: Artifact;
  documents: Pick<DocumentTools, 'extractToOneArtifact' | 'splitIntoArtifacts'> | undefined;
  picked: readonly string[];
  onPicked(titles: string[]): void;
  onClose(): void;
}

/** The document's level-1 and level-2 sections to pick, then extracted verbatim into one new artifact or split into one each. */
export function SectionsBox({ store, chatId, artifact, documents, picked, onPicked, onClose }: SectionsBoxProps) {
  const sections = splitSections(artifact.content);
  const chosen = new Set(picked.map((t) => t.toLowerCase()));
  const isPicked = (title: string) => chosen.has(title.toLowerCase());
  const pickedSections = sections.filter((s) => isPicked(s.title));
  const titles = pickedSections.map((s) => s.title);
  const words = (list: typeof sections) => formatCount(list.reduce((n, s) => n + s.words, 0));

  const done = (first: Artifact | undefined) => {
    if (!first) return;
    store.patchArtifactPanel({ selectedId: first.id });
    store.patchArtifactsPage({ selected: { chatId, artifactId: first.id } });
    onClose();
  };
  const toggle = (title: string) => onPicked(isPicked(title) ? picked.filter((t) => t.toLowerCase() !== title.toLowerCase()) : [...picked, title]);

  return (
    <div className="sections-box">
      <div className="sections-head">
        <strong>Sections</strong> <span>{plural(sections.length, 'part')} · {pickedSections.length} picked</span>
        <button type="button" title="Close" onClick={onClose}>
          <span aria-hidden="true">✕</span>
        </button>
      </div>
      {sections.length <= 1 ? (
        <p className="sections-none">{NO_HEADINGS_TEXT}</p>
      ) : (
        <>
          <div className="sections-list">
            {sections.map((s, i) => (
              <button
                key={`${i}-${s.title}`}
                type="button"
                role="checkbox"
                aria-checked={isPicked(s.title)}
                className={`sections-row level-${s.level}`}
                onClick={() => toggle(s.title)}
              >
                <span className="sections-tick">{isPicked(s.title) ? '✓' : ''}</span> {s.title}{' '}
                <span className="sections-size">
                  {formatCount(s.words)}w · ~{formatCount(estimateTokens(s.content))} tok
                </span>
              </button>
            ))}
          </div>
          <p>
            Picked: {words(pickedSections)} of {words(sections)} words.
          </p>
          <div className="sections-actions">
            <button
              type="button"
              disabled={!documents || !titles.length}
              title="One new artifact containing exactly these sections, word for word"
              onClick={() => void documents?.extractToOneArtifact(chatId, artifact.id, titles).then(done)}
            >
              Extract to one artifact
            </button>
            <button
              type="button"
              disabled={!documents || !titles.length}
              title="A separate artifact for each picked section"
              onClick={() => void documents?.splitIntoArtifacts(chatId, artifact.id, titles).then((parts) => done(parts[0]))}
            >
              Split into {plural(titles.length, 'artifact')}
            </button>
            <button type="button" onClick={() => onPicked(sections.map((s) => s.title))}>
              Select all
            </button>
            <button type="button" onClick={() => onPicked([])}>
              Clear
            </button>
          </div>
        </>
      )}
    </div>
  );
}

/** The sections box as the panel mounts it: open for the shown document while its "⑃" is on. */
export function PanelSectionsBox({ store, chat, artifact }: { store: FrameStore; chat: Conversation | undefined; artifact: Artifact | undefined }) {
  const { documents } = usePanelTools();
  const panel = store.state.artifactPanel;
  if (!chat || !artifact || panel.sectionsFor !== artifact.id) return null;
  return (
    <SectionsBox
      store={store}
      chatId={chat.id}
      artifact={artifact}
      documents={documents}
      picked={panel.sectionsPicked ?? []}
      onPicked={(titles) => store.patchArtifactPanel({ sectionsPicked: titles })}
      onClose={() => store.patchArtifactPanel({ sectionsFor: undefined, sectionsPicked: undefined })}
    />
  );
}
