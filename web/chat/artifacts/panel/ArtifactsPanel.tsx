import { useState } from 'react';
import type { FrameStore } from '../../../app/state/frame-store';
import { newId } from '../../../common/ids';
import type { AnvilHost } from '../../../anvil/anvil-host';
import { downloadText } from '../../../library/reader-rules';
import { ensureLibraryChat } from '../../../library/library-chat';
import { compactSize, wordsAndTokens } from '../../../library/text-measure';
import type { Conversation } from '../../../storage/records';
import { ARTIFACT_KINDS } from '../kinds';
import { artifactMode, artifactsOf, nextArtifactMode, removeArtifacts, withArtifactMode, type Artifact, type ArtifactMode } from '../records';
import { documentsText, downloadAllName, promoteToShelf } from './artifact-actions';
import { ShelfSection } from './ShelfSection';
import { PanelSectionsBox } from './SectionsBox';
import { ShownArtifact } from './ShownArtifact';
import { WorkspaceGroup } from './WorkspaceGroup';
import './artifacts-panel.css';

const MODE_CHIPS: Record<ArtifactMode, string> = { full: '● Full', advanced: '◑ Advanced', indexed: '◐ Indexed', off: '○ Off' };
const kindIcon = (kind?: string) => ARTIFACT_KINDS.find((k) => k.key === kind)?.icon;
const MARKDOWN = 'text/markdown;charset=utf-8';

interface Props {
  store: FrameStore;
  chat: Conversation | undefined;
  anvil: AnvilHost;
}

/** The artifacts side panel: the chat's documents, their modes, editing, the reader and the Anvil. */
export function ArtifactsPanel({ store, chat, anvil }: Props) {
  const artifacts = artifactsOf(chat?.artifacts);
  const [selected, setSelected] = useState<string | undefined>();
  const [draft, setDraft] = useState<{ name: string; content: string } | null>(null);
  const [saved, setSaved] = useState(false);
  const shown = artifacts.find((a) => a.id === selected) ?? artifacts[0];
  const listed = artifacts.length > 0 || (chat?.attachments?.length ?? 0) > 0;

  const commit = (change: (c: Conversation) => Conversation) => {
    const current = chat && store.state.conversations.find((c) => c.id === chat.id);
    if (current) void store.commitConversation(change(current));
  };
  const update = (id: string, change: (a: Artifact) => Artifact) =>
    commit((c) => ({ ...c, artifacts: (c.artifacts ?? []).map((a) => (artifactsOf([a]).length && (a as Artifact).id === id ? change(a as Artifact) : a)) }));

  const flashSaved = () => {
    setSaved(true);
    setTimeout(() => setSaved(false), 2_200);
  };

  const saveDraft = async () => {
    if (!draft || draft.content.trim() === '') return;
    const target = chat ?? store.draftNewChat(undefined);
    const artifact: Artifact = { id: newId(), name: draft.name.trim() || 'Untitled', content: draft.content, scope: 'always' };
    await store.commitConversation({ ...target, artifacts: [...(target.artifacts ?? []), artifact] });
    if (!chat) store.openChat(target.id);
    setSelected(artifact.id);
    setDraft(null);
  };

  const promote = (id: string) => {
    if (!chat) return;
    const library = ensureLibraryChat(store.state.conversations, store.state.settings.model, Date.now());
    const moved = promoteToShelf(chat, library, id, Date.now());
    if (!moved) return;
    void store.commitConversation(moved.library).then(() => store.commitConversation(moved.chat));
  };

  return (
    <div className="artifacts-panel">
      <div className="artifacts-toolbar">
        <button type="button" onClick={() => setDraft({ name: '', content: '' })}>
          ＋ New artifact
        </button>
        {artifacts.length > 0 && chat && (
          <button
            type="button"
            onClick={() => {
              downloadText(downloadAllName(chat), documentsText(artifacts, true), MARKDOWN);
              flashSaved();
            }}
          >
            ⤓ Download all ({artifacts.length})
          </button>
        )}
        {(saved || store.state.artifactPanel.downloadFlash) && <span className="artifacts-saved">✓ saved to Downloads</span>}
      </div>
      <PanelSectionsBox store={store} chat={chat} artifact={shown} />
      {draft && (
        <div className="artifacts-draft">
          <input placeholder="Artifact name" value={draft.name} onChange={(e) => setDraft({ ...draft, name: e.target.value })} />
          <textarea
            placeholder="Paste or type the content — saved straight to the artifacts section, no AI cost."
            value={draft.content}
            onChange={(e) => setDraft({ ...draft, content: e.target.value })}
          />
          <div className="artifacts-measure">{wordsAndTokens(draft.content)}</div>
          <button type="button" disabled={draft.content.trim() === ''} onClick={() => void saveDraft()}>
            Save artifact
          </button>
          <button type="button" onClick={() => setDraft(null)}>
            Cancel
          </button>
        </div>
      )}
      {!listed && !draft && (
        <p className="artifacts-empty">
          No artifacts yet. <strong>＋ New artifact</strong> pastes one straight in (free) — or ask the AI, or use ⤓ on any message.
        </p>
      )}
      {listed && (
        <div className="artifacts-list">
          <div className="artifacts-legend">● Full ◐ Indexed ○ Off</div>
          {artifacts.map((a) => {
            const mode = artifactMode(a);
            return (
              <div key={a.id} className={`artifact-row${a.id === shown?.id ? ' selected' : ''}${a.disabled ? ' off' : ''}`} data-artifact={a.id}>
                <button type="button" className="artifact-name" title={`${a.name}\n${wordsAndTokens(a.content)}`} onClick={() => setSelected(a.id)}>
                  {kindIcon(a.kind) ? `${kindIcon(a.kind)} ` : ''}
                  {a.name}
                </button>
                <span className="artifact-size">{compactSize(a.content)}</span>
                <button type="button" className="artifact-mode" onClick={() => update(a.id, (x) => withArtifactMode(x, nextArtifactMode(mode)))}>
                  {MODE_CHIPS[mode]}
                </button>
                <button
                  type="button"
                  title="Promote to the shelf — makes it permanent and reusable in any chat. This chat keeps it, unchanged."
                  onClick={() => promote(a.id)}
                >
                  ⬆
                </button>
                <button type="button" title="Delete" onClick={() => commit((c) => removeArtifacts(c, [a.id], Date.now()))}>
                  🗑
                </button>
              </div>
            );
          })}
          <ShelfSection store={store} chat={chat} />
          <WorkspaceGroup store={store} chat={chat} />
        </div>
      )}
      {shown && <ShownArtifact store={store} chat={chat} artifact={shown} siblings={artifacts} anvil={anvil} />}
    </div>
  );
}

