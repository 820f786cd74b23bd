// Not built yet: this bare view says so until its screen lands.
export default function EmailVerified() {
  return (
    <main className="bare-frame" data-view="email-verified">
      <p>The e-mail verified page is not built yet.</p>
    </main>
  );
}
