export function LoadingWorkspace({ firstPull }: { firstPull: boolean }) {
  return (
    <div className="auth-page loading-workspace" role="status">
      <div className="loading-spinner" aria-hidden="true" />
      <p>Loading your cloud workspace…</p>
      {firstPull && <p className="loading-hint">First time on this device — pulling everything down can take a minute for a large account.</p>}
    </div>
  );
}
