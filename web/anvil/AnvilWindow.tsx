// Not built yet: this bare view says so until its screen lands.
export default function AnvilWindow() {
  return (
    <main className="bare-frame" data-view="anvil">
      <p>The Anvil window is not built yet.</p>
    </main>
  );
}
