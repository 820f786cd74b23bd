// Not built yet: this bare view says so until its screen lands.
export default function ShotPreviewWindow() {
  return (
    <main className="bare-frame" data-view="shot-preview">
      <p>The shot preview is not built yet.</p>
    </main>
  );
}
