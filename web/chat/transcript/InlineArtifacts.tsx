import { copyLabel, useCopyButton } from './use-copy-button';
import { Md } from '../../ui/markdown';
import { formatCount, wordCount } from '../../common/format';

type Saved = { name: string; content: string };

function SavedArtifact({ artifact }: { artifact: Saved }) {
  const { state, copy } = useCopyButton();
  const size = `${formatCount(wordCount(artifact.content))} words · ~${formatCount(Math.ceil(artifact.content.length / 4))} tok`;
  return (
    <details className="inline-artifact">
      <summary>
        📎 Saved to artifact: <strong>{artifact.name}</strong> <span className="inline-artifact-size">{size} (grayed — not re-sent; lives in the Artifacts panel)</span>
      </summary>
      <button type="button" className="msg-tool" title="Copy to clipboard" onClick={() => copy(artifact.content)}>
        {copyLabel(state, '📋 Copy')}
      </button>
      <Md text={artifact.content} />
    </details>
  );
}

/** The documents a reply wrote, each folded away: they travel in the Artifacts panel, not in the chat. */
export function InlineArtifacts({ artifacts }: { artifacts: readonly Saved[] | undefined }) {
  if (!artifacts?.length) return null;
  return (
    <div className="inline-artifacts">
      {artifacts.map((a, i) => (
        <SavedArtifact key={`${a.name}-${i}`} artifact={a} />
      ))}
    </div>
  );
}
