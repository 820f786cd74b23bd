import type { FrameStore } from '../store/frame-store';
import { useFrame } from '../store/use-frame';
import type { AnvilHost } from '../anvil/anvil-host';
import type { Conversation } from '../storage/records';
import { artifactsOf } from '../storage/artifact-rules';
import { AnalysisBox } from './AnalysisBox';
import { ContainerBlock, LooseArtifacts } from './ContainerBlock';
import { DraftEditor } from './DraftEditor';
import { panelActionsOf, workspaceOf } from './panel-actions';
import { ShelfSection } from './ShelfSection';
import { PanelSectionsBox } from '../chat/artifacts/SectionsBox';
import { ShownArtifact } from './ShownArtifact';
import { WorkspaceGroup } from './WorkspaceGroup';
import './artifacts-panel.css';

interface Props {
  store: FrameStore;
  chat: Conversation | undefined;
  anvil: AnvilHost;
}

const heldEdits = (n: number) => `⑂ ${n} held edit${n === 1 ? '' : 's'} waiting — review in Advanced`;

/** The artifacts side panel: the chat's documents, their modes and containers, the shelf and group sections, and the shown document. */
export function ArtifactsPanel({ store, chat, anvil }: Props) {
  const panel = useFrame(store).artifactPanel;
  const actions = panelActionsOf(store);
  const artifacts = artifactsOf(chat?.artifacts);
  const shared = artifactsOf(workspaceOf(store, chat)?.sharedArtifacts);
  const containers = chat?.artifactContainers ?? [];
  const loose = artifacts.filter((a) => !a.container || !containers.some((c) => c.id === a.container));
  const held = artifacts.reduce((n, a) => n + (a.pending?.length ?? 0), 0);
  const shown = artifacts.find((a) => a.id === panel.selectedId) ?? shared.find((a) => a.id === panel.selectedId) ?? artifacts[0];
  const empty = artifacts.length === 0 && !(chat?.attachments ?? []).length;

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
      <PanelSectionsBox store={store} chat={chat} artifact={shown} />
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
          <ShelfSection store={store} chat={chat} />
          <WorkspaceGroup store={store} chat={chat} />
        </div>
      )}
      {shown && (
        <ShownArtifact store={store} chat={chat} artifact={shown} siblings={artifacts} anvil={anvil} onAnalyze={(id) => void actions.analyzeArtifact({ kind: 'artifact', id })} />
      )}
    </div>
  );
}
