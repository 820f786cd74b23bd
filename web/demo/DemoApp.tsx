// Not built yet: this bare view says so until its screen lands.
export default function DemoApp() {
  return (
    <main className="bare-frame" data-view="demo">
      <p>The public demo is not built yet.</p>
    </main>
  );
}
