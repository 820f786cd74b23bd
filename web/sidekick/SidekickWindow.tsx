// Not built yet: this bare view says so until its screen lands.
export default function SidekickWindow() {
  return (
    <main className="bare-frame" data-view="sidekick">
      <p>Quarn Capture is not built yet.</p>
    </main>
  );
}
