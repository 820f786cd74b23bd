import type { ArtifactPanelState } from '../store/artifact-views';
import type { FrameStore } from '../store/frame-store';
import { Md } from '../ui/markdown';
import { ANALYZING_TEXT } from './artifact-analysis';
import { panelActionsOf } from './panel-actions';

/** The open analysis: running, then its result for review. */
export function AnalysisBox({ store, analysis }: { store: FrameStore; analysis: NonNullable<ArtifactPanelState['analysis']> }) {
  const actions = panelActionsOf(store);
  return (
    <div className="artifacts-analysis">
      <div className="artifacts-analysis-head">
        <strong>
          ✦ Analysis
          {analysis.name ? ` — ${analysis.name}` : ''}
        </strong>
        <button type="button" title="Discard" onClick={actions.dismissAnalysis}>
          <span aria-hidden="true">✕</span>
        </button>
      </div>
      {analysis.running ? (
        <div className="artifacts-measure">{ANALYZING_TEXT}</div>
      ) : (
        <>
          <Md text={analysis.result ?? ''} />
          <div className="artifacts-analysis-actions">
            <button type="button" onClick={() => void actions.keepAnalysis()}>
              ✓ Keep as Indexed artifact
            </button>
            <button type="button" onClick={() => void actions.redoAnalysis()}>
              ↻ Redo
            </button>
            <button type="button" onClick={actions.dismissAnalysis}>
              ✕ Discard
            </button>
          </div>
        </>
      )}
    </div>
  );
}
