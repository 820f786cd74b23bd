import { useState } from 'react';
import type { FrameStore } from '../../../app/state/frame-store';
import { useFrame } from '../../../app/state/use-frame';
import { Md } from '../../../app/ui/markdown';
import type { AnvilHost } from '../../../anvil/anvil-host';
import { ReaderOverlay } from '../../../library/ReaderOverlay';
import { downloadText } from '../../../library/reader-rules';
import { wordsAndTokens } from '../../../library/text-measure';
import type { Conversation } from '../../../storage/records';
import { artifactsOf, reviseArtifact, type Artifact } from '../records';
import { safeFileName } from './artifact-actions';
import { AnalysisBox } from './AnalysisBox';
import { ContainerBlock, LooseArtifacts } from './ContainerBlock';
import { DraftEditor } from './DraftEditor';
import { MARKDOWN, panelActionsOf } from './panel-actions';
import './artifacts-panel.css';

interface Props {
  store: FrameStore;
  chat: Conversation | undefined;
  anvil: AnvilHost;
}

const heldEdits = (n: number) => `⑂ ${n} held edit${n === 1 ? '' : 's'} waiting — review in Advanced`;

/** The artifacts side panel: the chat's documents, their modes and containers, editing, the reader and the Anvil. */
export function ArtifactsPanel({ store, chat, anvil }: Props) {
  const panel = useFrame(store).artifactPanel;
  const actions = panelActionsOf(store);
  const artifacts = artifactsOf(chat?.artifacts);
  const containers = chat?.artifactContainers ?? [];
  const loose = artifacts.filter((a) => !a.container || !containers.some((c) => c.id === a.container));
  const held = artifacts.reduce((n, a) => n + (a.pending?.length ?? 0), 0);
  const [reading, setReading] = useState<string | undefined>();
  const editing = panel.editing ?? null;
  const setEditing = (next: { id: string; text: string } | null) => store.patchArtifactPanel({ editing: next ?? undefined });
  const flashSaved = actions.flashDownload;
  const shown = artifacts.find((a) => a.id === panel.selectedId) ?? artifacts[0];
  const empty = artifacts.length === 0 && !(chat?.attachments ?? []).length;

  const update = (id: string, change: (a: Artifact) => Artifact) => {
    const current = chat && store.state.conversations.find((c) => c.id === chat.id);
    if (current) void store.commitConversation({ ...current, artifacts: (current.artifacts ?? []).map((a) => (artifactsOf([a]).length && (a as Artifact).id === id ? change(a as Artifact) : a)) });
  };

  const readingIndex = artifacts.findIndex((a) => a.id === reading);
  const read = readingIndex >= 0 ? artifacts[readingIndex] : undefined;

  return (
    <div className="artifacts-panel">
      {held > 0 && (
        <button type="button" className="artifacts-held" onClick={() => store.patchArtifactPanel({ view: 'advanced' })}>
          {heldEdits(held)}
        </button>
      )}
      <div className="artifacts-toolbar">
        <button type="button" onClick={() => store.patchArtifactPanel({ draft: { name: '', content: '' } })}>
          ＋ New artifact
        </button>
        <button type="button" title="Create an in-panel folder to group artifacts" onClick={() => void actions.createContainer()}>
          ＋ New container
        </button>
        {artifacts.length > 0 && chat && (
          <button type="button" onClick={actions.downloadAll}>
            ⤓ Download all ({artifacts.length})
          </button>
        )}
        {panel.downloadFlash && <span className="artifacts-saved">✓ saved to Downloads</span>}
      </div>
      {panel.analysis && <AnalysisBox store={store} analysis={panel.analysis} />}
      {panel.draft && <DraftEditor store={store} draft={panel.draft} names={artifacts.map((a) => a.name)} />}
      {empty && !panel.draft && (
        <p className="artifacts-empty">
          No artifacts yet. <strong>＋ New artifact</strong> pastes one straight in (free) — or ask the AI, or use ⤓ on any message.
        </p>
      )}
      {chat && !empty && (
        <div className="artifacts-list">
          <div className="artifacts-legend">
            <span>● Full</span> <span>◐ Indexed</span> <span>○ Off</span>
          </div>
          {containers.map((c) => (
            <ContainerBlock key={c.id} store={store} chat={chat} container={c} selectedId={shown?.id} />
          ))}
          <LooseArtifacts store={store} chat={chat} loose={loose} selectedId={shown?.id} />
        </div>
      )}
      {shown && editing?.id === shown.id && (
        <div className="artifact-view">
          <textarea value={editing.text} onChange={(e) => setEditing({ ...editing, text: e.target.value })} />
          <div className="artifacts-measure">{wordsAndTokens(editing.text)}</div>
          <button
            type="button"
            onClick={() => {
              update(shown.id, (a) => reviseArtifact(a, { content: editing.text }, 'edit', Date.now()));
              setEditing(null);
            }}
          >
            Save
          </button>
          <button type="button" onClick={() => setEditing(null)}>
            Cancel
          </button>
        </div>
      )}
      {shown && editing?.id !== shown.id && (
        <div className="artifact-view">
          <div className="artifact-tools">
            <button type="button" title="Focus read — open this document fullscreen for distraction-free reading" onClick={() => setReading(shown.id)}>
              ⛶
            </button>
            <button type="button" title="Send to the Anvil — preview this document in the second window" onClick={() => void anvil.sendToAnvil(shown)}>
              ◈
            </button>
            <button type="button" title="Copy to clipboard" onClick={() => void navigator.clipboard?.writeText(shown.content).catch(() => undefined)}>
              ⧉
            </button>
            <button
              type="button"
              title="Download artifact as .md"
              onClick={() => {
                downloadText(`${safeFileName(shown.name)}.md`, shown.content, MARKDOWN);
                flashSaved();
              }}
            >
              ⤓
            </button>
            <button type="button" title="Edit artifact (snip the fat)" onClick={() => setEditing({ id: shown.id, text: shown.content })}>
              ✎
            </button>
          </div>
          <div className="artifacts-measure">{wordsAndTokens(shown.content)}</div>
          <Md text={shown.content} />
        </div>
      )}
      {read && (
        <ReaderOverlay
          key={read.id}
          markdown={read.content}
          title={read.name}
          sourceName={read.kind}
          position={`${readingIndex + 1} / ${artifacts.length}`}
          onClose={() => setReading(undefined)}
          onPrevious={readingIndex > 0 ? () => setReading(artifacts[readingIndex - 1].id) : undefined}
          onNext={readingIndex < artifacts.length - 1 ? () => setReading(artifacts[readingIndex + 1].id) : undefined}
        />
      )}
    </div>
  );
}

